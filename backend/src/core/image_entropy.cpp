/*
 * Builds one histogram of left-neighbour differences per colour channel over the sampled rows,
 * then turns the counts into Shannon entropy averaged over the three channels. Alpha is left out.
 */
#include "core/image_entropy.hpp"

#include <algorithm>
#include <cmath>

namespace tess {

double left_residual_entropy(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                             std::uint32_t sample_rows) {
  if (width < 2 || height == 0 || sample_rows == 0) return 0;
  std::uint32_t rows = std::min(height, sample_rows);
  std::uint32_t counts[3][256] = {};
  std::size_t row_bytes = std::size_t{width} * 4;
  for (std::uint32_t i = 0; i < rows; ++i) {
    // Evenly spread, first and last row included.
    std::uint64_t y = rows == 1 ? 0 : std::uint64_t{i} * (height - 1) / (rows - 1);
    const std::uint8_t* row = rgba + y * row_bytes;
    // Differences wrap modulo 256, as in PNG's Sub filter, so 2 after 250 counts as 8.
    for (std::size_t x = 4; x < row_bytes; x += 4)
      for (int c = 0; c < 3; ++c) ++counts[c][std::uint8_t(row[x + c] - row[x + c - 4])];
  }
  double n = double(rows) * (width - 1);
  double bits = 0;
  for (const auto& table : counts)
    for (std::uint32_t k : table)
      if (k) bits -= k * std::log2(k / n);
  return bits / (3 * n);
}

}  // namespace tess
