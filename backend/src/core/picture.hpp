// An RGBA picture: 4 bytes a pixel, rows top to bottom, no padding.
#pragma once

#include <cstdint>
#include <vector>

namespace tess {

struct Picture {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace tess
