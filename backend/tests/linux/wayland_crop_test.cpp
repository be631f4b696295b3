#include "linux/wayland_crop.hpp"

#include <gtest/gtest.h>

namespace tess::wayland {
namespace {

// A W x H picture whose pixel (x, y) is x, y, 7, 200.
Picture grid(std::uint32_t w, std::uint32_t h) {
  Picture p{{}, w, h};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      p.rgba.insert(p.rgba.end(), {std::uint8_t(x), std::uint8_t(y), 7, 200});
  return p;
}

TEST(WaylandCrop, Table) {
  struct Case {
    const char* name;
    std::optional<MonitorRect> monitor;
    std::int32_t x, y;
    std::uint32_t width, height;
  };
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
        ASSERT_EQ(p[0], c.x + col) << c.name;
        ASSERT_EQ(p[1], c.y + row) << c.name;
        ASSERT_EQ(p[3], 200) << c.name << ": alpha is kept";
      }
  }
}

}  // namespace
}  // namespace tess::wayland
