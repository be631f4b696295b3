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
};

// A whole monitor (not its work area) in physical desktop pixels.
struct MonitorRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace tess
