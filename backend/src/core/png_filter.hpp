// PNG row filters for 4-byte pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/png_fast.hpp"

namespace tess::png {

// Writes the filter type byte and the filtered row (1 + bytes) to `out`. `prev` is the raw
// row above, or null for the first row of the image. Adaptive picks, per row, the type among
// Sub, Up, Average and Paeth with the smallest sum of absolute signed bytes.
void filter_row(Filter filter, const std::uint8_t* row, const std::uint8_t* prev, std::size_t bytes,
                std::uint8_t* out);

}  // namespace tess::png
