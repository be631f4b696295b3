#include "core/backdrop_pixels.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tess {
namespace {

std::uint32_t word_at(const std::vector<std::uint8_t>& out, std::size_t offset) {
  std::uint32_t w;
  std::memcpy(&w, out.data() + offset, 4);
  return w;
}

TEST(BackdropPixels, EachPixelBecomesOnePremultipliedWord) {
  struct Case {
    std::uint8_t r, g, b, a;
    std::uint32_t want;
  };
  const Case cases[] = {
      {0x12, 0x34, 0x56, 0xff, 0xff123456},  // opaque: channels reordered only
      {0xff, 0xff, 0xff, 0x00, 0x00000000},  // clear: no colour left
      {0xff, 0x80, 0x00, 0x80, 0x80804000},  // half: 255 -> 128, 128 -> 64
      {0x01, 0xfe, 0x64, 0x33, 0x33003314},  // rounded to nearest
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    const std::vector<std::uint8_t> rgba{c.r, c.g, c.b, c.a};
    std::vector<std::uint8_t> out(4);
    rgba_to_premultiplied_argb(rgba.data(), 1, 1, out.data(), 4);
    EXPECT_EQ(word_at(out, 0), c.want);
  }
}

// A screen-sized picture goes through several threads: every row, also at the bands' edges and
// in the last short band, lands in its own row of the padded target, and the padding is kept.
TEST(BackdropPixels, WholeScreenRowsLandAtTheirStride) {
  const std::uint32_t w = 1031, h = 1027;  // over the threaded size, not a multiple of 4 rows
  const std::size_t stride = w * 4 + 20;
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &rgba[(std::size_t{y} * w + x) * 4];
      p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = std::uint8_t(x ^ y), p[3] = 0xff;
    }
  std::vector<std::uint8_t> out(stride * h, 0xee);
  rgba_to_premultiplied_argb(rgba.data(), w, h, out.data(), stride);
  std::size_t bad = 0, padding = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t want = 0xff000000u | std::uint32_t(std::uint8_t(x)) << 16 |
                                 std::uint32_t(std::uint8_t(y)) << 8 | std::uint8_t(x ^ y);
      if (word_at(out, y * stride + x * 4) != want) ++bad;
    }
    for (std::size_t i = w * 4; i < stride; ++i) padding += out[y * stride + i] != 0xee;
  }
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(padding, 0u);
}

}  // namespace
}  // namespace tess
