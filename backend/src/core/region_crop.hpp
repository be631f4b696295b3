// Checks and cropping of a chosen region of a captured screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/picture.hpp"
#include "core/result.hpp"

namespace tess {

// "The selection is too small" below 2 x 2. Checked before any state is read.
Status check_selection_size(std::uint32_t width, std::uint32_t height);

// Crops (x, y, width, height) out of a capture whose buffer holds `length` bytes. Checks, in
// order: the size as above; the rectangle inside the capture ("The selection falls outside the
// display", sums saturating); the buffer holding the capture ("Invalid capture buffer").
// The picture takes the memory of `reuse` when that is large enough.
Result<Picture> crop_region(const std::uint8_t* rgba, std::size_t length,
                            std::uint32_t capture_width, std::uint32_t capture_height,
                            std::uint32_t x, std::uint32_t y, std::uint32_t width,
                            std::uint32_t height, std::vector<std::uint8_t> reuse = {});

// A whole screen as a picture: the buffer must hold at least width * height * 4 bytes
// ("The screen buffer has an invalid size"); bytes past that are dropped so that the picture
// is exact, as the encoders require.
Result<Picture> screen_picture(std::vector<std::uint8_t> rgba, std::uint32_t width,
                               std::uint32_t height);

}  // namespace tess
