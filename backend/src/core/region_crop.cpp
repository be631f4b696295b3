#include "core/region_crop.hpp"

#include <cstring>
#include <limits>

namespace tess {
namespace {

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  std::uint32_t sum = a + b;
  return sum < a ? std::numeric_limits<std::uint32_t>::max() : sum;
}

// width * height * 4 in 64 bits; an overflow counts as larger than any buffer.
bool fits(std::size_t length, std::uint32_t width, std::uint32_t height) {
  std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels > std::numeric_limits<std::uint64_t>::max() / 4) return false;
  return pixels * 4 <= length;
}

}  // namespace

Status check_selection_size(std::uint32_t width, std::uint32_t height) {
  if (width < 2 || height < 2) return fail("The selection is too small");
  return {};
}

Result<Picture> crop_region(const std::uint8_t* rgba, std::size_t length,
                            std::uint32_t capture_width, std::uint32_t capture_height,
                            std::uint32_t x, std::uint32_t y, std::uint32_t width,
                            std::uint32_t height) {
  if (auto size = check_selection_size(width, height); !size) return std::move(size).take_error();
  if (saturating_add(x, width) > capture_width || saturating_add(y, height) > capture_height)
    return fail("The selection falls outside the display");
  if (!fits(length, capture_width, capture_height)) return fail("Invalid capture buffer");

  Picture out{std::vector<std::uint8_t>(std::size_t{width} * height * 4), width, height};
  std::size_t stride = std::size_t{capture_width} * 4;
  std::size_t row = std::size_t{width} * 4;
  for (std::uint32_t r = 0; r < height; ++r)
    std::memcpy(out.rgba.data() + r * row,
                rgba + (std::size_t{y} + r) * stride + std::size_t{x} * 4, row);
  return out;
}

Result<Picture> screen_picture(std::vector<std::uint8_t> rgba, std::uint32_t width,
                               std::uint32_t height) {
  if (!fits(rgba.size(), width, height)) return fail("The screen buffer has an invalid size");
  rgba.resize(std::size_t{width} * height * 4);
  return Picture{std::move(rgba), width, height};
}

}  // namespace tess
