// PNG encoding of an RGBA picture (8 bits a channel, colour type RGBA).
#pragma once

#include <cstdint>
#include <vector>

#include "core/picture.hpp"
#include "core/result.hpp"

namespace tess {

// Fails when the pixel buffer does not hold width x height x 4 bytes or the size is
// beyond what PNG can express.
Result<std::vector<std::uint8_t>> encode_png(const Picture& picture);

}  // namespace tess
