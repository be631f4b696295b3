// 32-bit BMP with alpha: a BITMAPV4 header with bit-field masks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/picture.hpp"
#include "core/result.hpp"

namespace tess::bmp {

enum class Layout {
  // Rows bottom to top, bytes B, G, R, A: the form every reader knows.
  Portable,
  // Rows top to bottom, bytes R, G, B, A as in memory: written with one copy, and a page can
  // take the pixel data as it is.
  Frozen,
};

// The headers, up to the pixel data. Fails when the file would not fit the format.
Result<std::vector<std::uint8_t>> header(std::uint32_t width, std::uint32_t height, Layout layout);

// `rgba` must hold exactly width * height * 4 bytes.
Result<std::vector<std::uint8_t>> encode(const std::uint8_t* rgba, std::size_t length,
                                         std::uint32_t width, std::uint32_t height, Layout layout);

inline Result<std::vector<std::uint8_t>> encode(const Picture& picture, Layout layout) {
  return encode(picture.rgba.data(), picture.rgba.size(), picture.width, picture.height, layout);
}

}  // namespace tess::bmp
