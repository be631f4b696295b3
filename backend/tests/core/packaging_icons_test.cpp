// The committed packaging icons must stay the window icon, enlarged without smoothing.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/window_icon.hpp"

namespace tess {
namespace {

// An empty error means success. The sizes are set only after the pixels have been read, so a
// failed read leaves them at 0.
struct Decoded {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  std::string error;
};

Decoded read_png(const std::string& path) {
  Decoded out;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    out.error = image.message;
    return out;
  }
  image.format = PNG_FORMAT_RGBA;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    out.error = image.message;
    return out;
  }
  out.width = image.width;
  out.height = image.height;
  return out;
}

TEST(PackagingIcons, AreTheWindowIconEnlarged) {
  const Picture icon = window_icon();
  for (std::uint32_t size : {32u, 64u, 128u, 256u, 512u}) {
    std::string name = std::to_string(size) + "x" + std::to_string(size) + ".png";
    SCOPED_TRACE(name);
    Decoded png = read_png(std::string(TESS_SOURCE_DIR) + "/backend/icons/" + name);
    ASSERT_EQ(png.error, "");
    ASSERT_EQ(png.width, size);
    ASSERT_EQ(png.height, size);
    // At size 512 the scale is 16, so pixel (35, 17) must equal icon pixel (2, 1), found at byte
    // (1 * 32 + 2) * 4 = 136. The integer division repeats each icon pixel as a 16x16 block.
    std::uint32_t scale = size / 32;
    // Differences are counted and reported once per size; an expectation per pixel could print up
    // to 262144 failures for the largest icon.
    int wrong = 0;
    for (std::uint32_t y = 0; y < size; ++y) {
      for (std::uint32_t x = 0; x < size; ++x) {
        const std::uint8_t* want = &icon.rgba[((y / scale) * 32 + x / scale) * 4];
        const std::uint8_t* got = &png.rgba[(static_cast<std::size_t>(y) * size + x) * 4];
        wrong += std::memcmp(want, got, 4) != 0 ? 1 : 0;
      }
    }
    EXPECT_EQ(wrong, 0) << "pixels that differ from the window icon";
  }
}

}  // namespace
}  // namespace tess
