#include "core/png_encode.hpp"

#include <png.h>
#include <zlib.h>

#include <csetjmp>

namespace tess {
namespace {

void append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void no_flush(png_structp) {}

// libpng reports errors by longjmp; nothing with a destructor may live between the
// setjmp and the calls that can jump, so the work is kept in this plain function.
bool write_rows(png_structp png, png_infop info, const Picture& picture,
                std::vector<std::uint8_t>* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, append, no_flush);
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Screenshots are large and mostly flat: fast deflate with one cheap filter keeps a
  // 4K capture well under a second at a size close to the default settings.
  png_set_compression_level(png, Z_BEST_SPEED);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  const std::size_t stride = std::size_t{picture.width} * 4;
  for (std::uint32_t y = 0; y < picture.height; ++y)
    png_write_row(png, const_cast<png_bytep>(picture.rgba.data() + stride * y));
  png_write_end(png, info);
  return true;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png(const Picture& picture) {
  const std::uint64_t expected = std::uint64_t{picture.width} * picture.height * 4;
  if (picture.rgba.size() != expected) return fail("The image buffer has an invalid size");
  if (picture.width == 0 || picture.height == 0 || picture.width > PNG_USER_WIDTH_MAX ||
      picture.height > PNG_USER_HEIGHT_MAX)
    return fail("The image size cannot be stored as PNG");

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return fail("The PNG encoder could not be started");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return fail("The PNG encoder could not be started");
  }
  std::vector<std::uint8_t> out;
  out.reserve(expected / 4 + 1024);
  const bool ok = write_rows(png, info, picture, &out);
  png_destroy_write_struct(&png, &info);
  if (!ok) return fail("The image could not be encoded as PNG");
  return out;
}

}  // namespace tess
