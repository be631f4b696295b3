/*
 * Validates a selection against a captured screen and copies it row by row into a tightly packed
 * picture, or wraps a whole screen buffer without cropping. All checks come before memory is sized
 * or read, because the copy itself tests no bounds. The copy is split into strips of rows that
 * write to separate parts of the output.
 */
#include "core/region_crop.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/ordered_output.hpp"
#include "core/run_parallel.hpp"

namespace tess {
namespace {

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  // Unsigned addition wraps, and a wrapped sum is smaller than either operand: 4294967295 + 2
  // gives 1, which is reported as the maximum instead.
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
                            std::uint32_t height, std::vector<std::uint8_t> reuse) {
  if (auto size = check_selection_size(width, height); !size) return std::move(size).take_error();
  if (saturating_add(x, width) > capture_width || saturating_add(y, height) > capture_height)
    return fail("The selection falls outside the display");
  if (!fits(length, capture_width, capture_height)) return fail("Invalid capture buffer");

  // Clearing first keeps the capacity but spares a reallocating resize from moving old bytes that
  // will be overwritten.
  reuse.clear();
  reuse.resize(std::size_t{width} * height * 4);
  Picture out{std::move(reuse), width, height};
  const std::size_t stride = std::size_t{capture_width} * 4;
  const std::size_t row = std::size_t{width} * 4;
  // A 4K region is some 30 MB to read and write: strips on several threads.
  const std::uint32_t rows_a_strip = 64;
  // Rounds up: 130 rows make 3 strips, the last holding 2 rows.
  const unsigned strips = (height + rows_a_strip - 1) / rows_a_strip;
  const unsigned threads = std::min(strips, usable_processors());
  run_parallel(threads, [&](unsigned t) {
    // Strips are dealt out in turn: with 5 strips and 2 threads, one takes 0, 2 and 4, the other 1
    // and 3. No lock is needed, and run_parallel returns only after all calls end, so capturing
    // locals by reference holds.
    for (unsigned s = t; s < strips; s += threads) {
      const std::uint32_t first = s * rows_a_strip;
      const std::uint32_t end = std::min(height, first + rows_a_strip);
      for (std::uint32_t r = first; r < end; ++r)
        std::memcpy(out.rgba.data() + r * row,
                    rgba + (std::size_t{y} + r) * stride + std::size_t{x} * 4, row);
    }
  });
  return out;
}

Result<Picture> screen_picture(std::vector<std::uint8_t> rgba, std::uint32_t width,
                               std::uint32_t height) {
  if (!fits(rgba.size(), width, height)) return fail("The screen buffer has an invalid size");
  // Can only shrink the buffer, since fits has shown that it is long enough.
  rgba.resize(std::size_t{width} * height * 4);
  return Picture{std::move(rgba), width, height};
}

}  // namespace tess
