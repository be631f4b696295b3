/*
 * Builds a 32-bit BMP in memory: a 122-byte prologue, then the pixels in one of two row and
 * channel orders. encode() calls header() first, so impossible dimensions are reported before a
 * buffer of the wrong length. The layout has to steer the height's sign, the masks and the pixel
 * copy alike, or a reader would show the picture upside down or with red and blue swapped.
 */
#include "core/bmp_encode.hpp"

#include <cstring>

namespace tess::bmp {
namespace {

constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kInfoHeader = 108;  // BITMAPV4HEADER
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kSrgb = 0x73524742;      // 'sRGB'
constexpr std::uint32_t kPixelsPerMetre = 2835;  // 72 dpi

void le16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

Result<std::vector<std::uint8_t>> header(std::uint32_t width, std::uint32_t height, Layout layout) {
  if (width == 0 || height == 0) return fail("A BMP image needs at least one pixel");
  // Widened before multiplying: 65536 x 65536 x 4 is 2^34, which would wrap to 0 in 32 bits and
  // slip under the limit below.
  std::uint64_t pixels = std::uint64_t{width} * height * 4;
  // gdk-pixbuf ignores the pixel offset and reads right after the headers, so no alignment
  // gap may follow them.
  constexpr std::size_t offset = kFileHeader + kInfoHeader;
  // The first two tests match the header's signed dimension fields and also keep the 64-bit
  // product from wrapping before the third one uses it.
  if (width > 0x7fffffffu || height > 0x7fffffffu || pixels + offset > 0xffffffffu)
    return fail("The image is too large for BMP");

  // Zero-filled, so the fields not written below, such as the reserved ones, stay 0.
  std::vector<std::uint8_t> h(offset, 0);
  std::uint8_t* p = h.data();
  p[0] = 'B';
  p[1] = 'M';
  le32(p + 2, static_cast<std::uint32_t>(pixels + offset));
  le32(p + 10, static_cast<std::uint32_t>(offset));
  std::uint8_t* info = p + kFileHeader;
  le32(info + 0, kInfoHeader);
  le32(info + 4, width);
  // A negative height stores the rows top to bottom.
  std::int32_t signed_height = static_cast<std::int32_t>(height);
  // The range check above makes the negation representable; a Frozen height of 1080 is stored as
  // 0xfffffbc8.
  le32(info + 8,
       static_cast<std::uint32_t>(layout == Layout::Frozen ? -signed_height : signed_height));
  le16(info + 12, 1);
  le16(info + 14, 32);
  le32(info + 16, kBitFields);
  le32(info + 20, static_cast<std::uint32_t>(pixels));
  le32(info + 24, kPixelsPerMetre);
  le32(info + 28, kPixelsPerMetre);
  // Masks of the little-endian 32-bit pixel: R, G, B, A.
  if (layout == Layout::Frozen) {
    le32(info + 40, 0x000000ffu);
    le32(info + 44, 0x0000ff00u);
    le32(info + 48, 0x00ff0000u);
  } else {
    le32(info + 40, 0x00ff0000u);
    le32(info + 44, 0x0000ff00u);
    le32(info + 48, 0x000000ffu);
  }
  le32(info + 52, 0xff000000u);
  le32(info + 56, kSrgb);
  return h;
}

Result<std::vector<std::uint8_t>> encode(const std::uint8_t* rgba, std::size_t length,
                                         std::uint32_t width, std::uint32_t height, Layout layout) {
  auto head = header(width, height, layout);
  if (!head) return head;
  if (std::uint64_t{width} * height * 4 != length)
    return fail("The image buffer does not match its size");
  std::vector<std::uint8_t> out = std::move(*head);
  std::size_t offset = out.size();
  out.resize(offset + length);
  // Taken after the resize, which may move the storage.
  std::uint8_t* dst = out.data() + offset;
  if (layout == Layout::Frozen) {
    std::memcpy(dst, rgba, length);
    return out;
  }
  std::size_t row = std::size_t{width} * 4;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Rows are read from the last one up: with height 3, output row 0 comes from source row 2.
    const std::uint8_t* s = rgba + std::size_t{height - 1 - y} * row;
    std::uint8_t* d = dst + std::size_t{y} * row;
    for (std::size_t i = 0; i < row; i += 4) {
      d[i] = s[i + 2];
      d[i + 1] = s[i + 1];
      d[i + 2] = s[i];
      d[i + 3] = s[i + 3];
    }
  }
  return out;
}

}  // namespace tess::bmp
