/*
 * Checks crop_to_monitor on a small picture whose red and green bytes are the pixel's own column
 * and row, so each output pixel tells where it was cut from. The first table gives monitors in the
 * picture's own pixels. The second adds the desktop's bounds, which makes the function scale
 * between desktop and screenshot pixels. In both, a monitor that does not fit inside gives the
 * whole picture instead of an error.
 */
#include "linux/wayland_crop.hpp"

#include <gtest/gtest.h>

namespace tess::wayland {
namespace {

// A W x H picture whose pixel (x, y) is x, y, 7, 200.
Picture grid(std::uint32_t w, std::uint32_t h) {
  // Alpha is 200 rather than 255, so code that overwrites it with opaque would be noticed.
  Picture p{{}, w, h};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      p.rgba.insert(p.rgba.end(), {std::uint8_t(x), std::uint8_t(y), 7, 200});
  return p;
}

// A monitor is cut only when it has an area and lies wholly inside the 12 x 4 picture. At x 7 a
// width of 6 ends at 13, one past the edge, so the whole picture comes back at 0, 0.
TEST(WaylandCrop, Table) {
  struct Case {
    const char* name;
    std::optional<MonitorRect> monitor;
    std::int32_t x, y;
    std::uint32_t width, height;
  };
  // In the last case x plus width does not fit in 32 bits; it must be treated as outside like the
  // others.
  const Case cases[] = {
      {"right half", MonitorRect{6, 0, 6, 4}, 6, 0, 6, 4},
      {"inner block", MonitorRect{2, 1, 3, 2}, 2, 1, 3, 2},
      // Each row moves one pixel to the left, over part of itself.
      {"rows overlap their new place", MonitorRect{1, 0, 11, 4}, 1, 0, 11, 4},
      {"whole image", MonitorRect{0, 0, 12, 4}, 0, 0, 12, 4},
      {"no monitor", std::nullopt, 0, 0, 12, 4},
      {"negative x", MonitorRect{-1, 0, 6, 4}, 0, 0, 12, 4},
      {"past the right edge", MonitorRect{7, 0, 6, 4}, 0, 0, 12, 4},
      {"past the bottom", MonitorRect{0, 1, 12, 4}, 0, 0, 12, 4},
      {"zero width", MonitorRect{0, 0, 0, 4}, 0, 0, 12, 4},
      {"sum that would overflow", MonitorRect{0x7FFFFFFF, 0, 0xFFFFFFFF, 4}, 0, 0, 12, 4},
  };
  for (const auto& c : cases) {
    RawCapture out = crop_to_monitor(grid(12, 4), c.monitor);
    EXPECT_EQ(out.x, c.x) << c.name;
    EXPECT_EQ(out.y, c.y) << c.name;
    ASSERT_EQ(out.width, c.width) << c.name;
    ASSERT_EQ(out.height, c.height) << c.name;
    ASSERT_EQ(out.pixels.size(), std::size_t{c.width} * c.height * 4) << c.name;
    for (std::uint32_t row = 0; row < c.height; ++row)
      for (std::uint32_t col = 0; col < c.width; ++col) {
        const std::uint8_t* p = &out.pixels[(row * c.width + col) * 4];
        // The cut must start at the monitor's corner: for the inner block the first pixel is 2, 1
        // and the last is 4, 2.
        ASSERT_EQ(p[0], c.x + col) << c.name;
        ASSERT_EQ(p[1], c.y + row) << c.name;
        ASSERT_EQ(p[3], 200) << c.name << ": alpha is kept";
      }
  }
}

// The desktop's bounds in desktop pixels, a screenshot with more pixels than those (a scaled
// output): the monitor is cut where it lies in the screenshot's own pixels.
TEST(WaylandCrop, ScaledScreenshot) {
  // x, y and the shown size are in desktop pixels; left, top, width and height are in the
  // screenshot's pixels.
  struct Case {
    const char* name;
    // The monitor's x, y, width and height, followed by the same four values for the desktop's
    // bounds.
    MonitorRect monitor;
    std::int32_t x, y;
    std::uint32_t left, top, width, height, shown_width, shown_height;
  };
  // The scale is the picture's size over the bounds, separately for each axis. For the desktop
  // starting at -3, 12 / 6 gives 2, and the monitor at 0 lies 3 from the left edge, so the cut
  // starts at column 6. At scale 1.5, 12 / 8, desktop column 4 also becomes 6, while the rows stay
  // one to one.
  const Case cases[] = {
      {"one output at scale 2", {0, 0, 6, 2, 0, 0, 6, 2}, 0, 0, 0, 0, 12, 4, 6, 2},
      {"right of two outputs", {3, 0, 3, 2, 0, 0, 6, 2}, 3, 0, 6, 0, 6, 4, 3, 2},
      {"desktop starting left of 0", {0, 0, 3, 2, -3, 0, 6, 2}, 0, 0, 6, 0, 6, 4, 3, 2},
      {"scale 1.5 across", {4, 0, 4, 4, 0, 0, 8, 4}, 4, 0, 6, 0, 6, 4, 4, 4},
      {"lower half", {0, 1, 6, 1, 0, 0, 6, 2}, 0, 1, 0, 2, 12, 2, 6, 1},
      // Not inside the bounds: the whole screenshot, covering the bounds.
      {"past the bounds", {4, 0, 3, 2, 0, 0, 6, 2}, 0, 0, 0, 0, 12, 4, 6, 2},
  };
  for (const auto& c : cases) {
    RawCapture out = crop_to_monitor(grid(12, 4), c.monitor);
    EXPECT_EQ(out.x, c.x) << c.name;
    EXPECT_EQ(out.y, c.y) << c.name;
    ASSERT_EQ(out.width, c.width) << c.name;
    ASSERT_EQ(out.height, c.height) << c.name;
    // The shown size stays in desktop pixels: a 6 x 4 cut at scale 2 covers 3 x 2.
    EXPECT_EQ(out.shown_width(), c.shown_width) << c.name;
    EXPECT_EQ(out.shown_height(), c.shown_height) << c.name;
    ASSERT_EQ(out.pixels.size(), std::size_t{c.width} * c.height * 4) << c.name;
    for (std::uint32_t row = 0; row < c.height; ++row)
      for (std::uint32_t col = 0; col < c.width; ++col) {
        const std::uint8_t* p = &out.pixels[(row * c.width + col) * 4];
        ASSERT_EQ(p[0], c.left + col) << c.name;
        ASSERT_EQ(p[1], c.top + row) << c.name;
      }
  }
}

}  // namespace
}  // namespace tess::wayland
