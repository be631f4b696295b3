#include "core/webp_encode.hpp"

#include <webp/encode.h>

#include <string>

namespace tess::webp {
namespace {

std::string error_text(WebPEncodingError code) {
  switch (code) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "WebP encoding failed: out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "WebP encoding failed: the image is too large (at most 16383 pixels a side)";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "WebP encoding failed: the file would be larger than 4 GiB";
    default:
      return "WebP encoding failed (libwebp error " + std::to_string(static_cast<int>(code)) + ")";
  }
}

// Frees the picture and the writer on every path out.
struct Encoding {
  WebPPicture picture;
  WebPMemoryWriter writer;
  Encoding() {
    WebPPictureInit(&picture);
    WebPMemoryWriterInit(&writer);
  }
  ~Encoding() {
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
  }
};

}  // namespace

// Preset 3 (method 3) writes files as small as cwebp's lossless default in less time on
// UI-like screens; preset 0 is faster still but its files are about 1.6 times larger.
Options default_options() {
  return Options{3, true};
}

Result<std::vector<std::uint8_t>> encode_lossless(const std::uint8_t* rgba, std::size_t length,
                                                  std::uint32_t width, std::uint32_t height,
                                                  const Options& options) {
  if (width == 0 || height == 0) return fail("A WebP image needs at least one pixel");
  if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
    return fail(error_text(VP8_ENC_ERROR_BAD_DIMENSION));
  if (std::uint64_t{width} * height * 4 != length)
    return fail("The image buffer does not match its size");

  WebPConfig config;
  if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, options.preset))
    return fail("WebP encoding failed: unusable settings");
  config.exact = 1;
  config.thread_level = options.threads ? 1 : 0;

  Encoding e;
  e.picture.use_argb = 1;
  e.picture.width = static_cast<int>(width);
  e.picture.height = static_cast<int>(height);
  if (!WebPPictureImportRGBA(&e.picture, rgba, static_cast<int>(width * 4)))
    return fail(error_text(e.picture.error_code));
  e.picture.writer = WebPMemoryWrite;
  e.picture.custom_ptr = &e.writer;
  if (!WebPEncode(&config, &e.picture)) return fail(error_text(e.picture.error_code));
  return std::vector<std::uint8_t>(e.writer.mem, e.writer.mem + e.writer.size);
}

}  // namespace tess::webp
