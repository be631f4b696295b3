#include "core/webp_encode.hpp"

#include <webp/encode.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/image_entropy.hpp"
#include "core/run_parallel.hpp"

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

// Frees the picture on every path out.
struct PictureGuard {
  WebPPicture picture;
  PictureGuard() { WebPPictureInit(&picture); }
  ~PictureGuard() { WebPPictureFree(&picture); }
};

// libwebp's writer callback: small pieces (the headers) are gathered, the bitstream goes
// through as it is.
class GatheringWriter {
 public:
  explicit GatheringWriter(const ByteSink& sink) : sink_(sink) { pending_.reserve(kBuffer); }
  static int write(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
    auto* self = static_cast<GatheringWriter*>(picture->custom_ptr);
    return self->add(data, size) ? 1 : 0;
  }
  Status flush() {
    if (!status_ || pending_.empty()) return status_;
    status_ = sink_(pending_.data(), pending_.size());
    pending_.clear();
    return status_;
  }
  const Status& status() const { return status_; }

 private:
  static constexpr std::size_t kBuffer = 8192;
  bool add(const std::uint8_t* data, std::size_t size) {
    if (!status_) return false;
    if (pending_.size() + size <= kBuffer) {
      pending_.insert(pending_.end(), data, data + size);
      return true;
    }
    if (!flush()) return false;
    if (size < kBuffer) {
      pending_.insert(pending_.end(), data, data + size);
      return true;
    }
    status_ = sink_(data, size);
    return status_.ok();
  }
  const ByteSink& sink_;
  std::vector<std::uint8_t> pending_;
  Status status_;
};

// libwebp's own pixel words, 0xAARRGGBB, converted on every processor: the conversion is the
// first touch of a picture-sized buffer, and fresh pages are slow to touch on some VMs.
std::unique_ptr<std::uint32_t[]> to_argb(const std::uint8_t* rgba, std::uint32_t width,
                                         std::uint32_t height) {
  // Left uninitialised: zeroing it here would be the first touch, on one thread.
  std::unique_ptr<std::uint32_t[]> argb(new std::uint32_t[std::size_t{width} * height]);
  unsigned threads = std::min(usable_processors(), height);
  run_parallel(threads, [&](unsigned t) {
    std::size_t from = std::size_t{height} * t / threads * width;
    std::size_t to = std::size_t{height} * (t + 1) / threads * width;
    for (std::size_t i = from; i < to; ++i) {
      const std::uint8_t* p = rgba + i * 4;
      argb[i] =
          std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    }
  });
  return argb;
}

}  // namespace

// Preset 3 (method 3) writes files as small as cwebp's lossless default in less time on
// UI-like screens; preset 0 is faster still but its files there are about 1.6 times larger.
// On noise every preset writes the same size, and preset 0 takes half of preset 3's time.
Options default_options() {
  return Options{kByContent, true};
}

int preset_for(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
  // Noise measures close to 8 bits; photos stay below 6.
  constexpr double kNoiseBits = 7.0;
  return left_residual_entropy(rgba, width, height) >= kNoiseBits ? 0 : 3;
}

Status encode_lossless_to(const std::uint8_t* rgba, std::size_t length, std::uint32_t width,
                          std::uint32_t height, const ByteSink& sink, const Options& options) {
  if (width == 0 || height == 0) return fail("A WebP image needs at least one pixel");
  if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
    return fail(error_text(VP8_ENC_ERROR_BAD_DIMENSION));
  if (std::uint64_t{width} * height * 4 != length)
    return fail("The image buffer does not match its size");

  int preset = options.preset == kByContent ? preset_for(rgba, width, height) : options.preset;
  WebPConfig config;
  if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, preset))
    return fail("WebP encoding failed: unusable settings");
  config.exact = 1;
  config.thread_level = options.threads ? 1 : 0;

  PictureGuard e;
  e.picture.use_argb = 1;
  e.picture.width = static_cast<int>(width);
  e.picture.height = static_cast<int>(height);
  // libwebp encodes from a buffer that it does not own when one is given.
  std::unique_ptr<std::uint32_t[]> argb = to_argb(rgba, width, height);
  e.picture.argb = argb.get();
  e.picture.argb_stride = static_cast<int>(width);
  GatheringWriter writer(sink);
  e.picture.writer = GatheringWriter::write;
  e.picture.custom_ptr = &writer;
  if (!WebPEncode(&config, &e.picture)) {
    // A refused write is reported by libwebp as a bad write: answer the sink's own text.
    if (!writer.status()) return writer.status();
    return fail(error_text(e.picture.error_code));
  }
  return writer.flush();
}

Result<std::vector<std::uint8_t>> encode_lossless(const std::uint8_t* rgba, std::size_t length,
                                                  std::uint32_t width, std::uint32_t height,
                                                  const Options& options) {
  return collect_bytes([&](const ByteSink& sink) {
    return encode_lossless_to(rgba, length, width, height, sink, options);
  });
}

}  // namespace tess::webp
