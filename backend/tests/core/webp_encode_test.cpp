/*
 * Encodes small pictures as lossless WebP and checks the result by decoding it with libwebp. The
 * streaming call is compared with the in-memory one and then made to fail at each piece in turn.
 * Bad sizes and settings must give fixed error texts.
 */
#include "core/webp_encode.hpp"

#include <gtest/gtest.h>
#include <webp/decode.h>

#include <string>

#include "test_pictures.hpp"

namespace tess::webp {
namespace {

using tess::test::noise_picture;
using tess::test::ui_picture;

TEST(WebpEncode, LosslessRoundTripKeepsHiddenColours) {
  // ui_picture has transparent rows with colours: "exact" must keep them.
  const Picture pictures[] = {noise_picture(1, 1), ui_picture(64, 40), noise_picture(33, 17)};
  for (const auto& p : pictures)
    for (int preset : {0, default_options().preset, 9}) {
      std::string what = std::to_string(p.width) + "x" + std::to_string(p.height) + " preset " +
                         std::to_string(preset);
      auto webp = encode_lossless(p, Options{preset, true});
      ASSERT_TRUE(webp.ok()) << what << ": " << webp.error();
      ASSERT_GE(webp->size(), 12u);
      // A WebP file starts with "RIFF" and a four-byte size, so the format name is at byte 8 and
      // the first chunk's name at 12. VP8L is the lossless kind.
      EXPECT_EQ(std::string(webp->begin() + 8, webp->begin() + 12), "WEBP") << what;
      EXPECT_EQ(std::string(webp->begin() + 12, webp->begin() + 16), "VP8L") << what;
      int w = 0, h = 0;
      std::uint8_t* decoded = WebPDecodeRGBA(webp->data(), webp->size(), &w, &h);
      ASSERT_NE(decoded, nullptr) << what;
      // The decoder's buffer belongs to the caller. It is copied and released before the checks
      // below.
      std::vector<std::uint8_t> pixels(decoded, decoded + std::size_t(w) * h * 4);
      WebPFree(decoded);
      EXPECT_EQ(w, int(p.width)) << what;
      EXPECT_EQ(h, int(p.height)) << what;
      // Compared inside EXPECT_TRUE so that a failure does not print both pixel buffers.
      EXPECT_TRUE(pixels == p.rgba) << what;
    }
}

// The streamed file is the in-memory one; a refused piece answers the sink's own text rather
// than libwebp's report of a failed write.
TEST(WebpEncode, StreamsToTheSinkAndAnswersItsError) {
  const Picture p = noise_picture(200, 150);
  auto whole = encode_lossless(p);
  ASSERT_TRUE(whole.ok());
  std::vector<std::uint8_t> joined;
  std::size_t pieces = 0;
  auto to_sink = [&](const ByteSink& sink) {
    return encode_lossless_to(p.rgba.data(), p.rgba.size(), p.width, p.height, sink);
  };
  auto ok = to_sink([&](const std::uint8_t* data, std::size_t size) -> Status {
    joined.insert(joined.end(), data, data + size);
    ++pieces;
    return {};
  });
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_TRUE(joined == *whole);
  // Without at least one piece the loop below would test nothing.
  ASSERT_GE(pieces, 1u);
  for (std::size_t refuse = 0; refuse < pieces; ++refuse) {
    std::size_t calls = 0;
    auto s = to_sink([&](const std::uint8_t*, std::size_t) -> Status {
      // Accepts the pieces before number `refuse` and rejects that one, so that the first, the
      // middle and the last write are each made to fail.
      return calls++ == refuse ? fail("Input/output error") : Status{};
    });
    ASSERT_FALSE(s.ok()) << "refused piece " << refuse;
    EXPECT_EQ(s.error(), "Input/output error");
    // The encoder must stop at the refusal: with piece 2 refused, the sink is called for 0, 1 and
    // 2 and not again.
    EXPECT_EQ(calls, refuse + 1);
  }
}

TEST(WebpEncode, RefusesBadInput) {
  // 16 bytes fit a 2 by 2 picture, so 15 is one short. The 16384 by 1 case passes length 0 and
  // still expects the size limit's text, so that limit has to be checked before the buffer length.
  std::vector<std::uint8_t> bytes(16);
  struct Case {
    std::size_t length;
    std::uint32_t width, height;
    int preset;
    const char* text;
  } cases[] = {
      {15, 2, 2, 0, "The image buffer does not match its size"},
      {0, 0, 2, 0, "A WebP image needs at least one pixel"},
      {0, 16384, 1, 0,
       "WebP encoding failed: the image is too large (at most 16383 pixels a side)"},
      {16, 2, 2, 10, "WebP encoding failed: unusable settings"},
  };
  for (const auto& c : cases) {
    auto r = encode_lossless(bytes.data(), c.length, c.width, c.height, Options{c.preset, true});
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.text);
  }
}

}  // namespace
}  // namespace tess::webp
