// The X server's image bytes to RGBA, and where each channel sits in a pixel value.
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/result.hpp"

namespace tess::x11 {

// Right shifts that bring each channel's top 8 bits to the bottom of a pixel value.
struct ChannelShifts {
  std::uint32_t red = 16;
  std::uint32_t green = 8;
  std::uint32_t blue = 0;
};

// Shifts of the root visual of screen `screen_number`; 16, 8, 0 when it is not listed.
ChannelShifts channel_shifts(const xcb_setup_t* setup, int screen_number);

struct PixelLayout {
  std::uint32_t bytes_per_pixel = 4;
  std::size_t stride = 0;  // bytes from one row to the next
  bool msb_first = false;
  ChannelShifts shifts;
};

// The layout of `length` bytes of image data for width x height pixels. `bits_per_pixel`
// and `scanline_pad` come from the server's pixmap format for the image depth (0 when
// unknown, then the bytes a pixel follow from the length and rows are back to back).
Result<PixelLayout> pixel_layout(std::size_t length, std::uint32_t width, std::uint32_t height,
                                 std::uint32_t bits_per_pixel, std::uint32_t scanline_pad);

// True when every pixel takes at least 4 bytes, so that the RGBA result fits where the
// server's bytes lie and `to_rgba_in_place` applies.
bool converts_in_place(const PixelLayout& layout);

// Converts the pixels over the start of `data`: its first width x height x 4 bytes become the
// RGBA result. Needs `converts_in_place`; `data` must hold the layout's rows.
void to_rgba_in_place(std::span<std::uint8_t> data, std::uint32_t width, std::uint32_t height,
                      const PixelLayout& layout);

// Converts the pixels into a new buffer; every output alpha is 255. `data` must hold the
// layout's rows.
std::vector<std::uint8_t> to_rgba(std::span<const std::uint8_t> data, std::uint32_t width,
                                  std::uint32_t height, const PixelLayout& layout);

}  // namespace tess::x11
