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
  out.pixels.resize(std::size_t{out.width} * out.height * 4);
  const std::size_t row_bytes = std::size_t{out.width} * 4;
  for (std::uint32_t row = 0; row < out.height; ++row) {
    const std::size_t from = ((std::size_t(out.y) + row) * shot.width + std::size_t(out.x)) * 4;
    std::memcpy(out.pixels.data() + row * row_bytes, shot.rgba.data() + from, row_bytes);
  }
  return out;
}

}  // namespace tess::wayland
