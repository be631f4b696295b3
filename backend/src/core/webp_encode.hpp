// Lossless WebP from RGBA through libwebp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/ordered_output.hpp"
#include "core/picture.hpp"
#include "core/result.hpp"

namespace tess::webp {

struct Options {
  // libwebp's lossless preset, 0 (fastest) ... 9 (smallest), or kByContent.
  int preset = 0;
  bool threads = true;
};

// Preset 0 for noise-like pictures, where more effort buys next to nothing; preset 3 else.
inline constexpr int kByContent = -1;

// The settings that the benchmark chose against cwebp's lossless default.
Options default_options();

// The preset that kByContent takes for this picture.
int preset_for(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height);

// `rgba` must hold exactly width * height * 4 bytes. Colours under transparent pixels are kept.
Result<std::vector<std::uint8_t>> encode_lossless(const std::uint8_t* rgba, std::size_t length,
                                                  std::uint32_t width, std::uint32_t height,
                                                  const Options& options = default_options());

// The same, handed to `sink` in pieces as libwebp writes them, gathered to at least 8192
// bytes a piece, so that no copy of the whole file is made.
Status encode_lossless_to(const std::uint8_t* rgba, std::size_t length, std::uint32_t width,
                          std::uint32_t height, const ByteSink& sink,
                          const Options& options = default_options());

inline Result<std::vector<std::uint8_t>> encode_lossless(
    const Picture& picture, const Options& options = default_options()) {
  return encode_lossless(picture.rgba.data(), picture.rgba.size(), picture.width, picture.height,
                         options);
}

}  // namespace tess::webp
