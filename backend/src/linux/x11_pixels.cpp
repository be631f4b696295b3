#include "linux/x11_pixels.hpp"

#include <sys/mman.h>

#include <bit>
#include <cstring>

namespace tess::x11 {

ChannelShifts channel_shifts(const xcb_setup_t* setup, int screen_number) {
  auto screens = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return {};
  const xcb_screen_t* screen = screens.data;
  for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem;
       xcb_depth_next(&depths)) {
    for (auto v = xcb_depth_visuals_iterator(depths.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id != screen->root_visual) continue;
      auto shift = [](std::uint32_t mask) {
        return static_cast<std::uint32_t>(std::countr_zero(mask));
      };
      return {shift(v.data->red_mask), shift(v.data->green_mask), shift(v.data->blue_mask)};
    }
  }
  return {};
}

Result<PixelLayout> pixel_layout(std::size_t length, std::uint32_t width, std::uint32_t height,
                                 std::uint32_t bits_per_pixel, std::uint32_t scanline_pad) {
  const std::uint64_t n = std::uint64_t{width} * height;
  if (length < n) return fail("The screen buffer has an invalid size");
  PixelLayout layout;
  if (bits_per_pixel != 0) {
    if (bits_per_pixel < 24) return fail("Unsupported display color format");
    // Rows of a ZPixmap end on the scanline pad; a 24-bit row of odd width carries
    // padding bytes that must be skipped, not read as pixels.
    std::uint64_t pad = scanline_pad >= 8 ? scanline_pad : 8;
    std::uint64_t row_bits = std::uint64_t{width} * bits_per_pixel;
    layout.bytes_per_pixel = bits_per_pixel / 8;
    layout.stride = static_cast<std::size_t>((row_bits + pad - 1) / pad * pad / 8);
    if (std::uint64_t{layout.stride} * height > length)
      return fail("The screen buffer has an invalid size");
    return layout;
  }
  layout.bytes_per_pixel = static_cast<std::uint32_t>(length / n);
  if (layout.bytes_per_pixel < 3) return fail("Unsupported display color format");
  layout.stride = std::size_t{width} * layout.bytes_per_pixel;
  return layout;
}

namespace {

// A zeroed buffer whose pages the kernel may back with huge pages: a whole screen is tens of
// megabytes, and first touches page by page cost more than the conversion itself.
std::vector<std::uint8_t> screen_buffer(std::size_t size) {
  std::vector<std::uint8_t> out;
  out.reserve(size);
  constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
  auto begin = reinterpret_cast<std::uintptr_t>(out.data());
  std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1), last = (begin + size) & ~(kHuge - 1);
  if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  out.resize(size);
  return out;
}

// The common case, 4 bytes a pixel in LSBFirst order, as whole 32-bit words: a loop
// without branches that the compiler vectorises.
void convert_lsb32(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, std::uint32_t rs,
                   std::uint32_t gs, std::uint32_t bs) {
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint32_t v;
    std::memcpy(&v, in + 4 * i, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    std::uint32_t rgba =
        ((v >> rs) & 255) | (((v >> gs) & 255) << 8) | (((v >> bs) & 255) << 16) | 0xFF000000u;
    if constexpr (std::endian::native == std::endian::big) rgba = __builtin_bswap32(rgba);
    std::memcpy(out + 4 * i, &rgba, 4);
  }
}

}  // namespace

std::vector<std::uint8_t> to_rgba(std::span<const std::uint8_t> data, std::uint32_t width,
                                  std::uint32_t height, const PixelLayout& layout) {
  std::vector<std::uint8_t> out = screen_buffer(std::size_t{width} * height * 4);
  const std::uint32_t rs = layout.shifts.red & 31, gs = layout.shifts.green & 31,
                      bs = layout.shifts.blue & 31;
  const bool four = layout.bytes_per_pixel != 3;
  if (layout.bytes_per_pixel == 4 && !layout.msb_first) {
    for (std::uint32_t row = 0; row < height; ++row)
      convert_lsb32(data.data() + row * layout.stride, out.data() + std::size_t{row} * width * 4,
                    width, rs, gs, bs);
    return out;
  }
  std::uint8_t* o = out.data();
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint8_t* p = data.data() + row * layout.stride;
    for (std::uint32_t col = 0; col < width; ++col, p += layout.bytes_per_pixel) {
      std::uint32_t v;
      if (layout.msb_first) {
        v = (std::uint32_t{p[0]} << 16) | (p[1] << 8) | p[2];
        if (four) v = (v << 8) | p[3];
      } else {
        v = p[0] | (p[1] << 8) | (std::uint32_t{p[2]} << 16);
        if (four) v |= std::uint32_t{p[3]} << 24;
      }
      *o++ = static_cast<std::uint8_t>(v >> rs);
      *o++ = static_cast<std::uint8_t>(v >> gs);
      *o++ = static_cast<std::uint8_t>(v >> bs);
      *o++ = 255;
    }
  }
  return out;
}

}  // namespace tess::x11
