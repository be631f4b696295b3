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

// Random colours on an opaque screen, as a screenshot of noise or of a busy photo holds.
inline Picture opaque_noise_picture(std::uint32_t width, std::uint32_t height) {
  Picture p = noise_picture(width, height, 9);
  for (std::size_t i = 3; i < p.rgba.size(); i += 4) p.rgba[i] = 255;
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

inline void fill_rect(Picture& p, std::uint32_t x0, std::uint32_t y0, std::uint32_t w,
                      std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  for (std::uint32_t y = y0; y < y0 + h && y < p.height; ++y)
    for (std::uint32_t x = x0; x < x0 + w && x < p.width; ++x) {
      std::uint8_t* px = &p.rgba[(std::size_t{y} * p.width + x) * 4];
      px[0] = r, px[1] = g, px[2] = b, px[3] = 255;
    }
}

// An opaque desktop: a smooth wallpaper, a panel, windows with title bars, sidebars and
// lines of text-sized marks, as a screenshot of a desktop holds. `grain` adds up to that much
// noise to each channel of the wallpaper, like a photo's.
inline Picture desktop_picture(std::uint32_t width, std::uint32_t height, int grain = 0) {
  Picture p{std::vector<std::uint8_t>(std::size_t{width} * height * 4), width, height};
  std::mt19937 grain_rng(3);
  auto grained = [&](unsigned v) {
    if (grain == 0) return static_cast<std::uint8_t>(v);
    return static_cast<std::uint8_t>(int(v) + int(grain_rng() % unsigned(2 * grain + 1)) - grain);
  };
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* px = &p.rgba[(std::size_t{y} * width + x) * 4];
      px[0] = grained(30 + x * 60 / width);
      px[1] = grained(60 + y * 80 / height);
      px[2] = grained(140), px[3] = 255;
    }
  std::mt19937 rng(5);
  fill_rect(p, 0, 0, width, 28, 36, 36, 40);
  const std::uint32_t windows[][4] = {{120, 90, 1100, 760}, {700, 240, 1050, 700}};
  for (const auto& win : windows) {
    std::uint32_t x0 = win[0] * width / 1920, y0 = win[1] * height / 1080;
    std::uint32_t w = win[2] * width / 1920, h = win[3] * height / 1080;
    if (w < 280 || h < 80) continue;  // too small a screen for windows with text
    fill_rect(p, x0, y0, w, h, 250, 250, 250);
    fill_rect(p, x0, y0, w, 36, 225, 225, 228);
    fill_rect(p, x0, y0 + 36, 220, h - 36, 240, 241, 244);
    for (std::uint32_t ty = y0 + 60; ty + 14 < y0 + h; ty += 22)
      for (std::uint32_t tx = x0 + 240; tx + 12 < x0 + w - 20;) {
        std::uint32_t word = (3 + rng() % 8) * 7;
        for (std::uint32_t gx = tx; gx < tx + word && gx + 20 < x0 + w; gx += 7)
          for (int k = 0; k < 6; ++k)
            fill_rect(p, gx + rng() % 5, ty + rng() % 12, 2, 2, 30, 30, 35);
        tx += word + 7;
      }
  }
  return p;
}

}  // namespace tess::test
