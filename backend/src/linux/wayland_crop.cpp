#include "linux/wayland_crop.hpp"

#include <cstring>

namespace tess::wayland {

RawCapture crop_to_monitor(Picture shot, const std::optional<MonitorRect>& monitor) {
  RawCapture out;
  const bool fits = monitor && monitor->width > 0 && monitor->height > 0 && monitor->x >= 0 &&
                    monitor->y >= 0 && std::uint64_t(monitor->x) + monitor->width <= shot.width &&
                    std::uint64_t(monitor->y) + monitor->height <= shot.height;
  if (!fits) {
    out.pixels = std::move(shot.rgba);
    out.width = shot.width;
    out.height = shot.height;
    return out;
  }
  out.x = monitor->x;
  out.y = monitor->y;
  out.width = monitor->width;
  out.height = monitor->height;
  // Rows move to the front of the screenshot's own buffer: each lands at or before where it
  // was, and a second screen-sized buffer would cost more than the moves.
  const std::size_t row_bytes = std::size_t{out.width} * 4;
  std::uint8_t* bytes = shot.rgba.data();
  for (std::uint32_t row = 0; row < out.height; ++row) {
    const std::size_t from = ((std::size_t(out.y) + row) * shot.width + std::size_t(out.x)) * 4;
    std::memmove(bytes + row * row_bytes, bytes + from, row_bytes);
  }
  shot.rgba.resize(row_bytes * out.height);
  out.pixels = std::move(shot.rgba);
  return out;
}

}  // namespace tess::wayland
