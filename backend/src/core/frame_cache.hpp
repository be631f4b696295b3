// The files of the cache's "frames" folder: frozen screens (BMP) and previews (PNG).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "core/picture.hpp"
#include "core/result.hpp"

namespace tess {

// Writes the frozen screen of an overlay tool as "capture-{pid}-{nanos}.bmp" in the frames
// folder of `cache`, creating the folder; rows top to bottom, bytes as in memory. Answers its
// path, or the system's or the encoder's error text.
Result<std::filesystem::path> cache_frozen_screen(const std::filesystem::path& cache,
                                                  const std::uint8_t* rgba, std::size_t length,
                                                  std::uint32_t width, std::uint32_t height);

// Writes a preview as "preview-{pid}-{nanos}.png" in the frames folder of `cache`.
Result<std::filesystem::path> cache_preview_png(const std::filesystem::path& cache,
                                                const Picture& picture);

// Removes the frozen screens and previews that earlier runs left in the frames folder of
// `cache`; other files stay. Answers how many went. A missing folder is no error.
std::size_t remove_cached_frames(const std::filesystem::path& cache);

// Removes a frame that a newer one replaced, when it lies in the frames folder of `cache` and
// carries a frame name; anything else is left alone.
void remove_replaced_frame(const std::filesystem::path& cache, const std::filesystem::path& old);

}  // namespace tess
