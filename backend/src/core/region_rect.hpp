// A rectangle selected in a page, in pixels of the frozen image.
#pragma once

#include <cstdint>

namespace tess {

struct RegionRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const RegionRect&) const = default;
};

}  // namespace tess
