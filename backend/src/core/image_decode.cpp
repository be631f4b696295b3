/*
 * Reads a picture file into memory and decodes it to RGBA pixels. The extension, not the content,
 * picks the decoder. PNG goes through libpng's simplified API, whose header step gives the size
 * that is checked before the pixel buffer is allocated.
 */
#include "core/image_decode.hpp"

#include <png.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tess::image {
namespace {

// Far above any desktop; refuses sizes that would exhaust memory.
constexpr std::uint64_t kMaxPictureBytes = std::uint64_t{1} << 31;

std::string lower_extension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

Result<std::vector<std::uint8_t>> read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::strerror(errno));
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) return fail("read error");
  return bytes;
}

}  // namespace

Result<Picture> decode_file(const std::filesystem::path& path) {
  std::string ext = lower_extension(path);
  if (ext != ".png" && ext != ".bmp")
    return fail("the image format of \"" + path.filename().string() + "\" is not supported");
  auto bytes = read_all(path);
  if (!bytes) return std::move(bytes).take_error();
  return ext == ".png" ? decode_png(*bytes) : decode_bmp(*bytes);
}

Result<Picture> decode_png(std::span<const std::uint8_t> bytes) {
  png_image image;
  // libpng requires the structure zeroed and its version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return fail(image.message);
  image.format = PNG_FORMAT_RGBA;
  // PNG limits each side to 2^31 - 1, so the product fits 64 bits. 23170 x 23170 needs 2147395600
  // bytes and passes; 23171 x 23171 exceeds the limit.
  std::uint64_t size = std::uint64_t{image.width} * image.height * 4;
  if (size > kMaxPictureBytes) {
    png_image_free(&image);
    return fail("the PNG image is too large");
  }
  Picture picture;
  picture.width = image.width;
  picture.height = image.height;
  picture.rgba.resize(size);
  // The row stride 0 means tightly packed rows, which matches the buffer size above.
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    return fail(message);
  }
  return picture;
}

}  // namespace tess::image
