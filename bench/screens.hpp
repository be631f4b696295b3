// Screen pictures for the benchmarks: random noise (the worst case for compression) and a
// desktop-like picture with wallpaper, windows, text lines and icons.
#pragma once

#include <cstdint>
#include <random>

#include "core/picture.hpp"

namespace tess::bench {

inline Picture noise_screen(std::uint32_t w, std::uint32_t h) {
  Picture p{std::vector<std::uint8_t>(std::size_t{w} * h * 4), w, h};
  std::mt19937 rng(11);
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
    std::uint32_t v = rng();
    p.rgba[i] = std::uint8_t(v), p.rgba[i + 1] = std::uint8_t(v >> 8);
    p.rgba[i + 2] = std::uint8_t(v >> 16), p.rgba[i + 3] = 255;  // screens are opaque
  }
  return p;
}

inline void fill(Picture& p, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h,
                 std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  for (std::uint32_t y = y0; y < y0 + h && y < p.height; ++y)
    for (std::uint32_t x = x0; x < x0 + w && x < p.width; ++x) {
      std::uint8_t* px = &p.rgba[(std::size_t{y} * p.width + x) * 4];
      px[0] = r, px[1] = g, px[2] = b, px[3] = 255;
    }
}

inline Picture desktop_screen(std::uint32_t w, std::uint32_t h) {
  Picture p{std::vector<std::uint8_t>(std::size_t{w} * h * 4), w, h};
  std::mt19937 rng(5);
  // Wallpaper: a soft diagonal gradient with a little grain, like a photo.
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* px = &p.rgba[(std::size_t{y} * w + x) * 4];
      int grain = int(rng() % 5) - 2;
      px[0] = std::uint8_t(30 + (x * 60) / w + grain);
      px[1] = std::uint8_t(60 + (y * 80) / h + grain);
      px[2] = std::uint8_t(120 + ((x + y) * 60) / (w + h) + grain);
      px[3] = 255;
    }
  std::uint32_t s = w / 1920 ? w / 1920 : 1;  // scale for 4K
  fill(p, 0, 0, w, 28 * s, 36, 36, 40);       // top panel
  std::uint32_t windows[][4] = {{120, 90, 1100, 760}, {700, 240, 1050, 700}, {1500, 120, 380, 500}};
  for (auto& win : windows) {
    std::uint32_t x0 = win[0] * s, y0 = win[1] * s, ww = win[2] * s, wh = win[3] * s;
    fill(p, x0, y0, ww, wh, 250, 250, 250);
    fill(p, x0, y0, ww, 36 * s, 225, 225, 228);                     // title bar
    fill(p, x0, y0 + 36 * s, 220 * s, wh - 36 * s, 240, 241, 244);  // sidebar
    // Text: rows of glyph-sized dark marks of random widths.
    for (std::uint32_t ty = y0 + 60 * s; ty + 14 * s < y0 + wh; ty += 22 * s)
      for (std::uint32_t tx = x0 + 240 * s; tx + 12 * s < x0 + ww - 20 * s;) {
        std::uint32_t word = (3 + rng() % 8) * 7 * s;
        for (std::uint32_t gx = tx; gx < tx + word && gx < x0 + ww - 20 * s; gx += 7 * s)
          for (std::uint32_t k = 0; k < 6; ++k)
            fill(p, gx + rng() % (5 * s), ty + rng() % (12 * s), 1 + s, 1 + s, 30, 30, 35);
        tx += word + 7 * s;
      }
    // Icons: small coloured squares in the sidebar.
    for (std::uint32_t iy = y0 + 60 * s; iy + 24 * s < y0 + wh; iy += 40 * s)
      fill(p, x0 + 16 * s, iy, 24 * s, 24 * s, std::uint8_t(rng()), std::uint8_t(rng()),
           std::uint8_t(rng()));
  }
  return p;
}

}  // namespace tess::bench
