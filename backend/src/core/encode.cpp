/*
 * Picks the encoder by format and delivers the bytes as a vector, through a sink or into a file.
 * These ways build on each other: encode_to_file runs encode_to inside a committed write, and
 * encode_to falls back to encode where it has no streaming call. A failure on the way is passed up
 * as an error result.
 */
#include "core/encode.hpp"

#include "core/bmp_encode.hpp"
#include "core/file_commit.hpp"
#include "core/png_fast.hpp"
#include "core/webp_encode.hpp"

namespace tess {

std::optional<ImageFormat> image_format_from_name(std::string_view name) {
  if (name == "png") return ImageFormat::Png;
  if (name == "webp") return ImageFormat::Webp;
  if (name == "bmp") return ImageFormat::Bmp;
  return std::nullopt;
}

std::string_view image_format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return "png";
    case ImageFormat::Webp:
      return "webp";
    case ImageFormat::Bmp:
      return "bmp";
  }
  return "png";
}

std::string image_format_filter_name(ImageFormat format) {
  std::string name(image_format_name(format));
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

Result<std::vector<std::uint8_t>> encode(ImageFormat format, const Picture& picture) {
  switch (format) {
    case ImageFormat::Png:
      return png::encode_fast(picture);
    case ImageFormat::Webp:
      return webp::encode_lossless(picture);
    case ImageFormat::Bmp:
      return bmp::encode(picture, bmp::Layout::Portable);
  }
  return fail("Unknown image format");
}

Status encode_to(ImageFormat format, const Picture& picture, const ByteSink& sink,
                 PngEffort effort) {
  switch (format) {
    case ImageFormat::Png:
      return png::encode_fast_to(
          picture.rgba.data(), picture.rgba.size(), picture.width, picture.height, sink,
          effort == PngEffort::Small ? png::small_options() : png::default_options());
    case ImageFormat::Webp:
      return webp::encode_lossless_to(picture.rgba.data(), picture.rgba.size(), picture.width,
                                      picture.height, sink);
    // BMP is built whole in memory below and reaches the sink in one call. A value outside the
    // enum ends up there too and gets encode's failure text.
    case ImageFormat::Bmp:
      break;
  }
  auto bytes = encode(format, picture);
  if (!bytes) return std::move(bytes).take_error();
  return sink(bytes->data(), bytes->size());
}

Status encode_to_file(ImageFormat format, const Picture& picture, const std::string& path,
                      PngEffort effort) {
  const std::filesystem::path target(path);
  auto folder = target.parent_path();
  // A bare name such as shot.png has an empty parent path, which cannot be opened as a folder, so
  // the current one is named.
  if (folder.empty()) folder = ".";
  auto written = write_file_committed(
      folder, [&](const ByteSink& sink) { return encode_to(format, picture, sink, effort); },
      [&](const std::vector<std::filesystem::path>&) -> Result<std::filesystem::path> {
        // The list of taken names can be ignored: with Replace a name is asked for once.
        return target;
      },
      WhenNameExists::Replace);
  if (!written) return std::move(written).take_error();
  return {};
}

}  // namespace tess
