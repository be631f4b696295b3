// Encoding a picture by the chosen format, never by a file name's extension.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_sink.hpp"
#include "core/picture.hpp"
#include "core/result.hpp"

namespace tess {

enum class ImageFormat { Png, Webp, Bmp };

// Exactly "png", "webp" or "bmp"; callers normalise letter case first.
std::optional<ImageFormat> image_format_from_name(std::string_view name);
// "png", "webp", "bmp": also the file extension.
std::string_view image_format_name(ImageFormat format);
// The save dialog's filter name: "PNG", "WEBP", "BMP".
std::string image_format_filter_name(ImageFormat format);

// PNG (RGBA, 8 bits), lossless WebP, or 32-bit BMP with alpha.
Result<std::vector<std::uint8_t>> encode(ImageFormat format, const Picture& picture);

// Fast: for the program's own files on the way to a page. Small: for files the user keeps and
// sends, a PNG about as small as the usual writers' in a fraction of their time.
enum class PngEffort { Fast, Small };

// The same, handed to `sink` piece by piece as it is encoded, without holding the whole file
// in memory where the format allows.
Status encode_to(ImageFormat format, const Picture& picture, const ByteSink& sink,
                 PngEffort effort = PngEffort::Fast);

// The same, written to `path` (mode 666 before the umask), which shows the new file only once
// it is whole and replaces an older one in one step. Answers the system's or the encoder's
// error text; after an error the folder is as it was.
Status encode_to_file(ImageFormat format, const Picture& picture, const std::string& path,
                      PngEffort effort = PngEffort::Fast);

}  // namespace tess
