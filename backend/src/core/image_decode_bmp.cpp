// Uncompressed BMP: 16, 24 or 32 bits a pixel, plain or with bit-field masks,
// bottom-up or top-down.
#include <bit>
#include <cstdint>
#include <string>

#include "core/image_decode.hpp"

namespace tess::image {
namespace {

// Applied separately to the stored rows and to the decoded RGBA, since a 16-bit file doubles in
// size when widened to 4 bytes a pixel.
constexpr std::uint64_t kMaxBmpBytes = std::uint64_t{1} << 31;
constexpr std::uint32_t kRgb = 0, kBitFields = 3, kAlphaBitFields = 6;

// Little-endian reads without a bounds check: decode_bmp establishes the size before each group of
// calls.
std::uint32_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (b[at + 1] << 8);
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

// Reads one channel out of a pixel value and widens it to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  // `bits` counts the set bits of the mask, which is the field's width only for an unbroken run;
  // decode_bmp therefore calls contiguous() before it builds a Channel.
  explicit Channel(std::uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    bits = std::popcount(m >> shift);
  }
  // Wide fields keep their top 8 bits; narrow ones are scaled with rounding so that the largest
  // value becomes 255. With 5 bits, 31 gives 255 and 16 gives (16 * 255 + 15) / 31 = 132.
  std::uint8_t read(std::uint32_t value, std::uint8_t absent) const {
    if (mask == 0) return absent;
    std::uint32_t v = (value & mask) >> shift;
    if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
    std::uint32_t max = (1u << bits) - 1;
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

// An unbroken run of ones moved down to bit 0 shares no bit with itself plus one: 0x7C00 becomes
// 0x1F, and 0x1F & 0x20 is 0, while 0b101 & 0b110 leaves 0b100. Zero passes because it stands for
// an absent channel.
bool contiguous(std::uint32_t mask) {
  if (mask == 0) return true;
  std::uint32_t m = mask >> std::countr_zero(mask);
  return (m & (m + 1)) == 0;
}

}  // namespace

Result<Picture> decode_bmp(std::span<const std::uint8_t> b) {
  if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return fail("not a BMP file");
  std::uint32_t data_at = u32(b, 10);
  std::uint32_t header = u32(b, 14);
  // Past this check at least 54 bytes exist, which covers the fixed fields read up to offset 33.
  if (header < 40 || 14 + std::uint64_t{header} > b.size()) return fail("unsupported BMP header");
  std::int32_t w = static_cast<std::int32_t>(u32(b, 18));
  std::int32_t h = static_cast<std::int32_t>(u32(b, 22));
  std::uint32_t bpp = u16(b, 28);
  std::uint32_t compression = u32(b, 30);
  // INT32_MIN is refused because its negation below would overflow.
  if (w <= 0 || h == 0 || h == INT32_MIN) return fail("invalid BMP dimensions");
  bool top_down = h < 0;
  std::uint32_t width = static_cast<std::uint32_t>(w);
  std::uint32_t height = static_cast<std::uint32_t>(top_down ? -h : h);
  if (bpp != 16 && bpp != 24 && bpp != 32)
    return fail("unsupported BMP bit depth " + std::to_string(bpp));

  std::uint32_t red, green, blue, alpha = 0;
  if (compression == kRgb) {
    if (bpp == 16) {
      red = 0x7C00, green = 0x03E0, blue = 0x001F;
    } else {
      // `alpha` stays 0 here, so the fourth byte of a plain 32-bit pixel is ignored and the
      // picture comes out opaque.
      red = 0xFF0000, green = 0xFF00, blue = 0xFF;
    }
  } else if ((compression == kBitFields || compression == kAlphaBitFields) && bpp != 24) {
    // Masks follow a 40-byte header directly, or sit inside a V2 and later header.
    bool with_alpha = compression == kAlphaBitFields || header >= 56;
    std::uint64_t need = 14 + 40 + (with_alpha ? 16 : 12);
    if (need > b.size()) return fail("truncated BMP colour masks");
    red = u32(b, 54), green = u32(b, 58), blue = u32(b, 62);
    if (with_alpha) alpha = u32(b, 66);
  } else {
    return fail("compressed BMP files are not supported");
  }
  if (!contiguous(red) || !contiguous(green) || !contiguous(blue) || !contiguous(alpha))
    return fail("invalid BMP colour masks");

  // Rows are padded to 4 bytes: 3 pixels of 24 bits make 72 bits, so (72 + 31) / 32 * 4 = 12
  // bytes.
  std::uint64_t stride = (std::uint64_t{width} * bpp + 31) / 32 * 4;
  // Both products fit in 64 bits, as width and height are below 2^31.
  if (stride * height > kMaxBmpBytes || std::uint64_t{width} * height * 4 > kMaxBmpBytes)
    return fail("the BMP image is too large");
  // data_at is compared first so that the subtraction cannot wrap. Passing this bounds the
  // unchecked pixel reads below; the last row needs its padding too.
  if (data_at > b.size() || b.size() - data_at < stride * height)
    return fail("truncated BMP pixel data");

  const Channel r(red), g(green), bl(blue), a(alpha);
  const std::uint32_t bytes = bpp / 8;
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.rgba.resize(std::size_t{width} * height * 4);
  std::uint8_t* out = picture.rgba.data();
  // 32 bits with whole-byte channels, as screens and our own files are: one shift a channel,
  // several times faster than the general path on a screen-sized picture.
  const auto whole_byte = [](const Channel& c) { return c.mask == 0 || c.bits == 8; };
  if (bytes == 4 && whole_byte(r) && whole_byte(g) && whole_byte(bl) && whole_byte(a)) {
    const auto byte_of = [](const Channel& c, std::uint32_t v, std::uint32_t absent) {
      return c.mask == 0 ? absent : (v >> c.shift) & 0xffu;
    };
    for (std::uint32_t row = 0; row < height; ++row) {
      // A bottom-up file stores its last row first: with height 3, output row 0 comes from stored
      // row 2.
      std::uint32_t source_row = top_down ? row : height - 1 - row;
      const std::uint8_t* in = b.data() + data_at + source_row * stride;
      for (std::uint32_t col = 0; col < width; ++col, in += 4, out += 4) {
        // One load on a little-endian processor.
        std::uint32_t v = in[0] | in[1] << 8 | in[2] << 16 | std::uint32_t{in[3]} << 24;
        std::uint32_t rgba = byte_of(r, v, 0) | byte_of(g, v, 0) << 8 | byte_of(bl, v, 0) << 16 |
                             byte_of(a, v, 255) << 24;
        out[0] = std::uint8_t(rgba), out[1] = std::uint8_t(rgba >> 8);
        out[2] = std::uint8_t(rgba >> 16), out[3] = std::uint8_t(rgba >> 24);
      }
    }
    return picture;
  }
  for (std::uint32_t row = 0; row < height; ++row) {
    std::uint32_t source_row = top_down ? row : height - 1 - row;
    std::size_t at = data_at + source_row * stride;
    for (std::uint32_t col = 0; col < width; ++col, at += bytes) {
      std::uint32_t v = bytes == 2   ? u16(b, at)
                        : bytes == 3 ? b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)
                                     : u32(b, at);
      *out++ = r.read(v, 0);
      *out++ = g.read(v, 0);
      *out++ = bl.read(v, 0);
      *out++ = a.read(v, 255);
    }
  }
  return picture;
}

}  // namespace tess::image
