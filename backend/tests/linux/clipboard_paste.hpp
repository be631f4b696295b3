// Helpers for clipboard tests: pasting through a real program with a time limit, test
// pictures, and PNG decoding with libpng's own reader.
#pragma once

#include <png.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "core/picture.hpp"
#include "harness/harness.hpp"

namespace tess::test {

// The paster's standard output, or nothing when it failed or did not finish in time.
inline std::optional<std::string> paste(std::vector<std::string> argv,
                                        std::chrono::milliseconds timeout = 20s) {
  Child child(std::move(argv));
  const auto status = child.wait(timeout);
  if (!status) child.kill(SIGKILL);
  if (status != 0) return std::nullopt;
  return child.out();
}

inline std::optional<Picture> decode_png(const std::string& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  Picture out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return std::nullopt;
  return out;
}

// Flat bands, gradients and a band of noise, like a screenshot with a photo in it; the
// noise keeps a 4K picture's PNG far above one X request.
inline Picture test_picture(std::uint32_t w, std::uint32_t h) {
  Picture p{std::vector<std::uint8_t>(std::size_t{w} * h * 4), w, h};
  std::uint32_t seed = 2463534242u;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* px = &p.rgba[(std::size_t{y} * w + x) * 4];
      if (y % 200 < 40) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        px[0] = std::uint8_t(seed), px[1] = std::uint8_t(seed >> 8),
        px[2] = std::uint8_t(seed >> 16);
      } else {
        px[0] = std::uint8_t(x), px[1] = std::uint8_t(y), px[2] = std::uint8_t((x / 64) * 40);
      }
      px[3] = std::uint8_t(x % 7 == 0 ? 128 : 255);
    }
  return p;
}

}  // namespace tess::test
