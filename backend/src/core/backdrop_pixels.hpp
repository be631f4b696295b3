// A picture in the byte order of a cairo image surface (premultiplied BGRA on little-endian
// machines), for a window's native backdrop.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tess {

// Writes `width` x `height` RGBA pixels (rows without padding) as premultiplied native
// ARGB32 words into rows of `out_stride` bytes; spread over a few threads for a whole screen.
void rgba_to_premultiplied_argb(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                std::uint8_t* out, std::size_t out_stride);

}  // namespace tess
