/*
 * Checks the PNG encoder by a round trip: a generated pattern is encoded, decoded by libpng and
 * compared byte by byte, alpha included. Buffers whose length does not fit their dimensions, and
 * pictures without pixels, must be refused with exact texts.
 */
#include "core/png_encode.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <string>

namespace tess {
namespace {

// Decodes with libpng's own reader, independent of our encoder's code.
Picture decode(const std::vector<std::uint8_t>& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // A failed read gives an empty picture, so the caller's width and height checks report it.
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  Picture out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return {};
  return out;
}

Picture pattern(std::uint32_t w, std::uint32_t h) {
  Picture p{{}, w, h};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Each channel follows its own formula, so swapped channels or shifted rows change the
      // result. The casts keep the low 8 bits: x = 7, y = 0 gives 259, stored as 3.
      const std::uint8_t px[4] = {std::uint8_t(x * 37 + y), std::uint8_t(y * 11),
                                  std::uint8_t((x ^ y) * 5), std::uint8_t(255 - (x + y) % 256)};
      p.rgba.insert(p.rgba.end(), px, px + 4);
    }
  return p;
}

TEST(PngEncode, RoundTripsThePixels) {
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {3, 2}, {1, 300}, {257, 129}};
  for (auto [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Picture in = pattern(w, h);
    auto png = encode_png(in);
    ASSERT_TRUE(png.ok()) << png.error();
    const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    ASSERT_TRUE(std::equal(signature, signature + 8, png->begin()));
    const Picture out = decode(*png);
    EXPECT_EQ(out.width, w);
    EXPECT_EQ(out.height, h);
    EXPECT_EQ(out.rgba, in.rgba);  // alpha kept, nothing premultiplied
  }
}

TEST(PngEncode, RefusesBadBuffers) {
  struct Case {
    std::uint32_t w, h;
    std::size_t bytes;
    std::string error;
  };
  // A 2x2 picture needs exactly 16 bytes, so both 15 and 17 are wrong. For 0x0 and 0x5 the empty
  // buffer does match, and the refusal comes from the dimensions instead.
  const Case cases[] = {
      {2, 2, 15, "The image buffer has an invalid size"},
      {2, 2, 17, "The image buffer has an invalid size"},
      // 65536 x 65536 x 4 wraps to 0 in 32 bits.
      {65536, 65536, 0, "The image buffer has an invalid size"},
      {0, 0, 0, "The image size cannot be stored as PNG"},
      {0, 5, 0, "The image size cannot be stored as PNG"},
  };
  for (const auto& c : cases) {
    auto png = encode_png(Picture{std::vector<std::uint8_t>(c.bytes), c.w, c.h});
    ASSERT_FALSE(png.ok()) << c.w << "x" << c.h;
    EXPECT_EQ(png.error(), c.error);
  }
}

}  // namespace
}  // namespace tess
