#include "core/backdrop_pixels.hpp"

#include <algorithm>
#include <cstring>

#include "core/run_parallel.hpp"

namespace tess {
namespace {

std::uint32_t premultiplied(std::uint32_t c, std::uint32_t a) {
  // Rounded c * a / 255 without a division.
  const std::uint32_t t = c * a + 128;
  return (t + (t >> 8)) >> 8;
}

void convert_rows(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t from,
                  std::uint32_t to, std::uint8_t* out, std::size_t out_stride) {
  for (std::uint32_t y = from; y < to; ++y) {
    const std::uint8_t* s = rgba + std::size_t{y} * width * 4;
    auto* d = reinterpret_cast<std::uint32_t*>(out + y * out_stride);
    for (std::uint32_t x = 0; x < width; ++x, s += 4) {
      const std::uint32_t a = s[3];
      std::uint32_t r = s[0], g = s[1], b = s[2];
      // A screen is opaque: the multiplication is only for the rare picture that is not.
      if (a != 255) {
        r = premultiplied(r, a);
        g = premultiplied(g, a);
        b = premultiplied(b, a);
      }
      const std::uint32_t word = a << 24 | r << 16 | g << 8 | b;
      std::memcpy(d + x, &word, 4);
    }
  }
}

}  // namespace

void rgba_to_premultiplied_argb(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                std::uint8_t* out, std::size_t out_stride) {
  // A 4K screen takes some 20 ms on one core; a small picture isn't worth the threads.
  const unsigned threads = std::size_t{width} * height >= (1u << 20) ? 4 : 1;
  const std::uint32_t band = (height + threads - 1) / threads;
  run_parallel(threads, [&](unsigned i) {
    const std::uint32_t from = std::min(height, i * band);
    convert_rows(rgba, width, from, std::min(height, from + band), out, out_stride);
  });
}

}  // namespace tess
