#include "linux/wayland_crop.hpp"

#include <cstring>

namespace tess::wayland {
namespace {

// Desktop offset `d` (0 .. `span`) as a screenshot pixel offset (0 .. `pixels`), rounded.
std::uint32_t to_pixels(std::int64_t d, std::int64_t span, std::uint32_t pixels) {
  return static_cast<std::uint32_t>((2 * d * pixels + span) / (2 * span));
}

}  // namespace

RawCapture crop_to_monitor(Picture shot, const std::optional<MonitorRect>& monitor) {
  RawCapture out;
  // The screenshot shows the bounds of all monitors; a scaled output gives it more pixels
  // than the desktop has (grim renders the layout at the largest output scale).
  const bool bounds =
      monitor && monitor->desktop_width > 0 && monitor->desktop_height > 0 && shot.width > 0;
  const std::int64_t dx = bounds ? monitor->desktop_x : 0, dy = bounds ? monitor->desktop_y : 0;
  const std::int64_t dw = bounds ? monitor->desktop_width : shot.width;
  const std::int64_t dh = bounds ? monitor->desktop_height : shot.height;
  const bool fits = monitor && monitor->width > 0 && monitor->height > 0 && monitor->x >= dx &&
                    monitor->y >= dy && monitor->x + std::int64_t{monitor->width} <= dx + dw &&
                    monitor->y + std::int64_t{monitor->height} <= dy + dh;
  std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
  if (fits) {
    left = to_pixels(monitor->x - dx, dw, shot.width);
    right = to_pixels(monitor->x - dx + monitor->width, dw, shot.width);
    top = to_pixels(monitor->y - dy, dh, shot.height);
    bottom = to_pixels(monitor->y - dy + monitor->height, dh, shot.height);
  }
  if (!fits || right <= left || bottom <= top) {
    out.pixels = std::move(shot.rgba);
    out.width = shot.width;
    out.height = shot.height;
    if (bounds) {
      out.x = static_cast<std::int32_t>(dx);
      out.y = static_cast<std::int32_t>(dy);
      out.desktop_width = static_cast<std::uint32_t>(dw);
      out.desktop_height = static_cast<std::uint32_t>(dh);
    }
    return out;
  }
  out.x = monitor->x;
  out.y = monitor->y;
  out.width = right - left;
  out.height = bottom - top;
  out.desktop_width = monitor->width;
  out.desktop_height = monitor->height;
  // Rows move to the front of the screenshot's own buffer: each lands at or before where it
  // was, and a second screen-sized buffer would cost more than the moves.
  const std::size_t row_bytes = std::size_t{out.width} * 4;
  std::uint8_t* bytes = shot.rgba.data();
  for (std::uint32_t row = 0; row < out.height; ++row) {
    const std::size_t from = ((std::size_t{top} + row) * shot.width + left) * 4;
    std::memmove(bytes + row * row_bytes, bytes + from, row_bytes);
  }
  shot.rgba.resize(row_bytes * out.height);
  out.pixels = std::move(shot.rgba);
  return out;
}

}  // namespace tess::wayland
