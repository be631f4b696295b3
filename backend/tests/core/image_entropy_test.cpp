#include "core/image_entropy.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/webp_encode.hpp"
#include "test_pictures.hpp"

namespace tess {
namespace {

using test::noise_picture;
using test::ui_picture;

Picture flat_picture(std::uint32_t w, std::uint32_t h) {
  Picture p{std::vector<std::uint8_t>(std::size_t{w} * h * 4, 200), w, h};
  return p;
}

// A soft gradient with +-2 of grain, like a wallpaper photo.
Picture grainy_picture(std::uint32_t w, std::uint32_t h) {
  Picture p = noise_picture(w, h, 3);
  for (std::size_t i = 0; i < p.rgba.size(); ++i) {
    std::size_t x = (i / 4) % w;
    p.rgba[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(60 + x / 8 + p.rgba[i] % 5);
  }
  return p;
}

TEST(ImageEntropy, RanksContentFromFlatToNoise) {
  struct Case {
    const char* name;
    Picture picture;
    double low, high;
    int preset;
  } cases[] = {
      {"flat", flat_picture(300, 200), 0.0, 0.0, 3},
      {"ui", ui_picture(300, 200), 0.3, 4.0, 3},
      {"grainy", grainy_picture(300, 200), 1.5, 4.0, 3},
      {"noise", noise_picture(300, 200), 7.9, 8.0, 0},
      // Fewer rows than the sample: every row counts, first and last included.
      {"noise, 3 rows", noise_picture(300, 3), 7.5, 8.0, 0},
  };
  for (const auto& c : cases) {
    const Picture& p = c.picture;
    double bits = left_residual_entropy(p.rgba.data(), p.width, p.height);
    EXPECT_GE(bits, c.low) << c.name;
    EXPECT_LE(bits, c.high) << c.name;
    EXPECT_EQ(webp::preset_for(p.rgba.data(), p.width, p.height), c.preset) << c.name;
  }
}

// A noisy band at the very bottom must be seen: the last row is always sampled.
TEST(ImageEntropy, SamplesTheLastRow) {
  Picture p = flat_picture(64, 1000);
  Picture noise = noise_picture(64, 1);
  std::copy(noise.rgba.begin(), noise.rgba.end(), p.rgba.end() - 64 * 4);
  EXPECT_GT(left_residual_entropy(p.rgba.data(), 64, 1000, 2), 2.0);
  EXPECT_EQ(left_residual_entropy(p.rgba.data(), 64, 999, 2), 0.0);
}

TEST(ImageEntropy, TooNarrowOrEmptyAnswersZero) {
  Picture column = noise_picture(1, 50);
  EXPECT_EQ(left_residual_entropy(column.rgba.data(), 1, 50), 0.0);
  EXPECT_EQ(left_residual_entropy(nullptr, 0, 0), 0.0);
  Picture p = noise_picture(20, 20);
  EXPECT_EQ(left_residual_entropy(p.rgba.data(), 20, 20, 0), 0.0);
}

}  // namespace
}  // namespace tess
