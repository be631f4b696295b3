// One captured screen image and the monitor rectangle a Wayland capture is cut to.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/byte_buffer.hpp"

namespace tess {

struct RawCapture {
  // RGBA, 4 bytes a pixel, rows top to bottom with nothing between them.
  ByteBuffer pixels;
  // Empty as the capture back ends return it; the pipeline sets it to the file it writes.
  std::filesystem::path path;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Desktop position of the top-left pixel, in physical pixels.
  std::int32_t x = 0;
  std::int32_t y = 0;
  // The desktop area the picture covers, in the same pixels as x and y; 0 when that is the
  // picture's own size. A Wayland screenshot of a scaled output holds more pixels than the
  // desktop (XWayland) gives the monitor.
  std::uint32_t desktop_width = 0;
  std::uint32_t desktop_height = 0;

  std::uint32_t shown_width() const { return desktop_width ? desktop_width : width; }
  std::uint32_t shown_height() const { return desktop_height ? desktop_height : height; }
};

// A whole monitor (not its work area) in physical desktop pixels, and the bounds of all
// monitors in the same pixels. A screenshot covers those bounds, at its own pixel size;
// bounds of width 0 mean the screenshot's pixels are desktop pixels.
struct MonitorRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t desktop_x = 0;
  std::int32_t desktop_y = 0;
  std::uint32_t desktop_width = 0;
  std::uint32_t desktop_height = 0;
};

}  // namespace tess
