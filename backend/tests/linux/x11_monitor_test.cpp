/*
 * Runs a table of monitor lists and pointer positions through monitor_for_pointer and compares the
 * region it picks. A monitor that contains the pointer wins; otherwise the nearest centre decides,
 * and the earlier entry wins a tie. A monitor without width or height is never picked, so a list
 * holding nothing else gives no region.
 */
#include "linux/x11_monitor.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tess::x11 {
namespace {

struct Case {
  const char* name;
  std::vector<Region> monitors;
  std::int32_t px, py;
  std::optional<Region> chosen;
};

TEST(MonitorChoice, Table) {
  const Region left{0, 0, 1920, 1080}, right{1920, 0, 1920, 1080};
  // In the gap cases the centres lie at x = 500 and x = 1700: a pointer at 1050 is 550 from the
  // first and 650 from the second, and at 1150 the distances swap.
  const Case cases[] = {
      {"inside the second", {left, right}, 2000, 10, right},
      {"right edge is outside", {left, right}, 1920, 0, right},
      {"gap: nearest centre",
       {{0, 0, 1000, 1000}, {1200, 0, 1000, 1000}},
       1050,
       500,
       Region{0, 0, 1000, 1000}},
      {"gap nearer the second",
       {{0, 0, 1000, 1000}, {1200, 0, 1000, 1000}},
       1150,
       500,
       Region{1200, 0, 1000, 1000}},
      {"tie keeps the first",
       {{0, 0, 100, 100}, {200, 0, 100, 100}},
       150,
       50,
       Region{0, 0, 100, 100}},
      {"mirrored: first listed",
       {{
            0,
            0,
            800,
            600,
        },
        {0, 0, 800, 600}},
       10,
       10,
       Region{0, 0, 800, 600}},
      {"zero width never chosen", {{0, 0, 0, 1080}, right}, 5, 5, right},
      {"only zero-size monitors", {{0, 0, 0, 1080}, {0, 0, 1920, 0}}, 5, 5, std::nullopt},
      {"no monitors", {}, 5, 5, std::nullopt},
      {"negative origin",
       {{-1920, -100, 1920, 1080}, left},
       -1,
       -1,
       Region{-1920, -100, 1920, 1080}},
      // Squares of far-off distances need 64 bits.
      {"far away",
       {{0, 0, 10, 10}, {60000, 60000, 10, 10}},
       65535,
       65535,
       Region{60000, 60000, 10, 10}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(monitor_for_pointer(c.monitors, c.px, c.py), c.chosen) << c.name;
  }
}

}  // namespace
}  // namespace tess::x11
