// Small pictures for codec tests.
#pragma once

#include <cstdint>
#include <random>

#include "core/picture.hpp"

namespace tess::test {

// Random bytes, alpha included: nothing compresses and every filter path is taken.
inline Picture noise_picture(std::uint32_t width, std::uint32_t height, unsigned seed = 7) {
  Picture p{std::vector<std::uint8_t>(std::size_t{width} * height * 4), width, height};
  std::mt19937 rng(seed);
  for (auto& b : p.rgba) b = static_cast<std::uint8_t>(rng());
  return p;
}

// Flat areas and edges like a desktop, with a transparent band whose colours must survive.
inline Picture ui_picture(std::uint32_t width, std::uint32_t height) {
  Picture p{std::vector<std::uint8_t>(std::size_t{width} * height * 4), width, height};
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* px = &p.rgba[(std::size_t{y} * width + x) * 4];
      bool panel = (x / 16 + y / 16) % 3 == 0;
      px[0] = panel ? 40 : static_cast<std::uint8_t>(x * 7);
      px[1] = panel ? 44 : static_cast<std::uint8_t>(y * 3);
      px[2] = static_cast<std::uint8_t>((x ^ y) & 0xf0);
      px[3] = y % 5 == 0 ? 0 : 255;
    }
  return p;
}

}  // namespace tess::test
