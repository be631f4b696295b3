// A cheap look at how predictable a picture is, for encoders that pick their effort by content.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tess {

// Mean entropy, in bits a byte, of the red, green and blue differences to the left neighbour,
// over at most `sample_rows` rows spread evenly over the picture. About 0 for flat UI, 2 to 4
// for grainy gradients, 4 to 6 for photos, near 8 for noise. `rgba` holds width * height * 4
// bytes; a picture less than 2 pixels wide answers 0.
double left_residual_entropy(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                             std::uint32_t sample_rows = 64);

}  // namespace tess
