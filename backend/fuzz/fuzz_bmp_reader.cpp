// Any bytes through the BMP reader: it either refuses them with a text or answers a
// picture whose pixel buffer matches its size exactly.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/image_decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto picture = tess::image::decode_bmp(std::span<const std::uint8_t>(data, size));
  if (!picture) {
    if (picture.error().empty()) std::abort();
    return 0;
  }
  const std::uint64_t want = std::uint64_t{picture->width} * picture->height * 4;
  if (picture->width == 0 || picture->height == 0 || picture->rgba.size() != want) std::abort();
  return 0;
}
