// Image files to RGBA pictures. PNG goes through libpng; BMP has a reader of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "core/picture.hpp"
#include "core/result.hpp"

namespace tess::image {

// The format comes from the extension (".png", ".bmp", any letter case).
Result<Picture> decode_file(const std::filesystem::path& path);

Result<Picture> decode_png(std::span<const std::uint8_t> bytes);
Result<Picture> decode_bmp(std::span<const std::uint8_t> bytes);

}  // namespace tess::image
