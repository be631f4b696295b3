#include "linux/x11_pixels.hpp"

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
      // Channels wider than 8 bits (10 on a 30-bit screen) give their top 8.
      auto shift = [](std::uint32_t mask) {
        const int width = std::popcount(mask);
        return static_cast<std::uint32_t>(std::countr_zero(mask) + (width > 8 ? width - 8 : 0));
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

struct Shifts {
  std::uint32_t r, g, b;
};

Shifts masked(const ChannelShifts& s) {
  return {s.red & 31, s.green & 31, s.blue & 31};
}

// One pixel's value from its first 3 or 4 bytes in the server's byte order.
std::uint32_t pixel_value(const std::uint8_t* p, bool msb_first, bool four) {
  std::uint32_t v;
  if (msb_first) {
    v = (std::uint32_t{p[0]} << 16) | (p[1] << 8) | p[2];
    if (four) v = (v << 8) | p[3];
  } else {
    v = p[0] | (p[1] << 8) | (std::uint32_t{p[2]} << 16);
    if (four) v |= std::uint32_t{p[3]} << 24;
  }
  return v;
}

// The R, G, B, 255 bytes of a pixel value as one word in memory order.
inline std::uint32_t rgba_word(std::uint32_t v, Shifts s) {
  std::uint32_t w =
      ((v >> s.r) & 255) | (((v >> s.g) & 255) << 8) | (((v >> s.b) & 255) << 16) | 0xFF000000u;
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
  return w;
}

// The common case: 4 bytes a pixel, rows back to back, converted as whole words where they
// lie. No branches and one pointer, so the compiler vectorises it; `swap` turns a word read
// in native order into the server's.
template <bool swap>
[[gnu::always_inline]] inline void words_loop(std::uint8_t* p, std::size_t n, Shifts s) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t v;
    std::memcpy(&v, p + 4 * i, 4);
    if constexpr (swap) v = __builtin_bswap32(v);
    const std::uint32_t w = rgba_word(v, s);
    std::memcpy(p + 4 * i, &w, 4);
  }
}

// Wider vectors halve the time of a whole screen where the CPU has them; the loader picks
// the variant once. Not under ThreadSanitizer: its checks in the loader's resolver run
// before its runtime exists.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__) && !defined(__SANITIZE_THREAD__)
#define TESS_VECTOR_VARIANTS __attribute__((target_clones("avx2", "default")))
#else
#define TESS_VECTOR_VARIANTS
#endif

TESS_VECTOR_VARIANTS void words_in_place(std::uint8_t* p, std::size_t n, Shifts s, bool swap) {
  if (swap)
    words_loop<true>(p, n, s);
  else
    words_loop<false>(p, n, s);
}

// Pixel by pixel, rows `stride` apart; `out` may be `in` itself when pixels have 4 or more
// bytes, since each output pixel then ends where its input pixel ends or before.
void convert_rows(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width,
                  std::uint32_t height, const PixelLayout& layout, Shifts s) {
  const bool four = layout.bytes_per_pixel != 3;
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint8_t* p = in + row * layout.stride;
    for (std::uint32_t col = 0; col < width; ++col, p += layout.bytes_per_pixel, out += 4) {
      const std::uint32_t w = rgba_word(pixel_value(p, layout.msb_first, four), s);
      std::memcpy(out, &w, 4);
    }
  }
}

}  // namespace

bool converts_in_place(const PixelLayout& layout) {
  return layout.bytes_per_pixel >= 4;
}

void to_rgba_in_place(std::span<std::uint8_t> data, std::uint32_t width, std::uint32_t height,
                      const PixelLayout& layout) {
  const Shifts s = masked(layout.shifts);
  const std::size_t n = std::size_t{width} * height;
  if (layout.bytes_per_pixel == 4 && layout.stride == std::size_t{width} * 4) {
    // Words read in native order are the server's LSBFirst values on a little-endian CPU.
    const bool swap = layout.msb_first == (std::endian::native == std::endian::little);
    words_in_place(data.data(), n, s, swap);
    return;
  }
  // Wider pixels or padded rows: each output pixel lands at or before the input pixel it
  // comes from, and is written only after that input has been read.
  convert_rows(data.data(), data.data(), width, height, layout, s);
}

std::vector<std::uint8_t> to_rgba(std::span<const std::uint8_t> data, std::uint32_t width,
                                  std::uint32_t height, const PixelLayout& layout) {
  std::vector<std::uint8_t> out(std::size_t{width} * height * 4);
  convert_rows(data.data(), out.data(), width, height, layout, masked(layout.shifts));
  return out;
}

}  // namespace tess::x11
