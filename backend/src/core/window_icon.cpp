#include "core/window_icon.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace tess {
namespace {

constexpr int kSize = 32;

struct Band {
  double below;  // distance from the centre
  std::uint32_t rgb;
};

// The ground darkens a shade at a time towards the centre.
constexpr std::array<Band, 10> kBands{{{4.0, 0x1f2128},
                                       {7.0, 0x20222a},
                                       {8.4, 0x20222b},
                                       {10.0, 0x21232c},
                                       {11.2, 0x21232d},
                                       {12.7, 0x21232e},
                                       {14.1, 0x22242f},
                                       {15.55, 0x222430},
                                       {16.9, 0x222431},
                                       {18.3, 0x232532}}};
constexpr std::uint32_t kOuterBand = 0x232533;
constexpr std::uint32_t kRed = 0xff3a34;
constexpr std::uint32_t kRing = 0xf4f4f0;
constexpr std::uint32_t kDisc = 0xf1d06c;
constexpr std::uint32_t kHighlight = 0xffefae;

void put(Picture& p, int x, int y, std::uint32_t rgb, std::uint8_t alpha = 255) {
  std::size_t at = (static_cast<std::size_t>(y) * kSize + x) * 4;
  p.rgba[at] = static_cast<std::uint8_t>(rgb >> 16);
  p.rgba[at + 1] = static_cast<std::uint8_t>(rgb >> 8);
  p.rgba[at + 2] = static_cast<std::uint8_t>(rgb);
  p.rgba[at + 3] = alpha;
}

void fill(Picture& p, int x0, int x1, int y0, int y1, std::uint32_t rgb) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) put(p, x, y, rgb);
}

double distance(int x, int y) {
  return std::hypot(x + 0.5 - 16.0, y + 0.5 - 16.0);
}

std::uint32_t ground(double d) {
  for (const Band& band : kBands)
    if (d < band.below) return band.rgb;
  return kOuterBand;
}

}  // namespace

Picture window_icon() {
  Picture p;
  p.width = kSize;
  p.height = kSize;
  p.rgba.assign(kSize * kSize * 4, 0);

  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) put(p, x, y, ground(distance(x, y)));

  // 45-degree cuts: 4, 3, 2, 1 pixels on the outer four rows at each end.
  for (int row = 0; row < 4; ++row) {
    int cut = 4 - row;
    for (int x = 0; x < cut; ++x) {
      for (int y : {row, kSize - 1 - row}) {
        put(p, x, y, 0, 0);
        put(p, kSize - 1 - x, y, 0, 0);
      }
    }
  }

  // Brackets: a 2 x 5 bar along the edge and a 2 x 3 leg towards the middle.
  fill(p, 7, 11, 7, 8, kRed);
  fill(p, 7, 8, 9, 11, kRed);
  fill(p, 20, 24, 7, 8, kRed);
  fill(p, 23, 24, 9, 11, kRed);
  fill(p, 7, 11, 23, 24, kRed);
  fill(p, 7, 8, 20, 22, kRed);
  fill(p, 20, 24, 23, 24, kRed);
  fill(p, 23, 24, 20, 22, kRed);

  // The ring and the disc leave the innermost ground band showing as a gap between them.
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      double d = distance(x, y);
      if (d >= 4.0 && d <= 5.6)
        put(p, x, y, kRing);
      else if (d <= 3.25)
        put(p, x, y, kDisc);
    }
  }
  fill(p, 15, 16, 15, 16, kHighlight);
  return p;
}

}  // namespace tess
