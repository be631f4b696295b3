/*
 * Checks the arithmetic that places a card next to the ruler and keeps the ruler's window and
 * shape within limits. Rounding comes first because positions build on it: offsets are scaled,
 * rounded to whole pixels and then held on the monitor. Bad numbers such as NaN or huge values
 * must end in a defined result, while unknown units are refused.
 */
#include "core/ruler_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tess::ruler {
namespace {

constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();

// Halves move away from zero on both sides, so -2.5 gives -3. NaN has no nearest integer and
// becomes 0, and values beyond 32 bits stop at the nearest limit, since converting them directly
// would be undefined.
TEST(RulerGeometry, RoundsHalvesAwayFromZeroAndLimits) {
  const struct {
    double in;
    std::int32_t out;
  } cases[] = {
      {20.5, 21},          {41.0, 41},           {-0.5, -1},
      {0.49, 0},           {-2.5, -3},           {2.5, 3},
      {std::nan(""), 0},   {1e12, kI32Max},      {-1e12, kI32Min},
      {INFINITY, kI32Max}, {-INFINITY, kI32Min},
  };
  for (const auto& c : cases) EXPECT_EQ(round_to_i32(c.in), c.out) << c.in;
}

// Each axis is ruler + round(offset * scale) + 12. In the first case x is 100 + round(20.5) + 12 =
// 133; the 12 does not grow with the scale. With a monitor, the card keeps 330 x 436 pixels times
// the scale free: 1920 - 330 = 1590 and 1080 - 436 = 644, or 1260 and 208 at scale 2. When the
// monitor is smaller than that, its left and top edges win, giving {100, 50}.
TEST(RulerGeometry, CardPlacement) {
  const Area full_hd{0, 0, 1920, 1080};
  const struct {
    const char* what;
    Point ruler;
    double scale, x, y;
    std::optional<Area> monitor;
    Point card;
  } cases[] = {
      {"offsets rounded, no monitor", {100, 200}, 2.0, 10.25, 20.5, std::nullopt, {133, 253}},
      {"fits as it is", {100, 200}, 1.0, 10, 20, full_hd, {122, 232}},
      {"kept off the right and bottom edges", {1700, 800}, 1.0, 88, 88, full_hd, {1590, 644}},
      {"limits grow with the scale", {1700, 800}, 2.0, 44, 44, full_hd, {1260, 208}},
      {"monitor smaller than the card", {150, 80}, 1.0, 5, 5, Area{100, 50, 200, 300}, {100, 50}},
      {"pulled right onto the monitor",
       {1900, 10},
       1.0,
       -30,
       0,
       Area{1920, 0, 1920, 1080},
       {1920, 22}},
      {"monitor left of the origin",
       {-1000, 100},
       1.0,
       700,
       10,
       Area{-1920, 0, 1920, 1080},
       {-330, 122}},
      {"NaN click counts as zero", {10, 10}, 1.0, std::nan(""), 0, std::nullopt, {22, 22}},
      {"saturates instead of wrapping", {kI32Max - 5, 0}, 1.0, 100, 0, std::nullopt, {kI32Max, 12}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(card_position(c.ruler, c.scale, c.x, c.y, c.monitor), c.card)
        << c.what << ": got " << card_position(c.ruler, c.scale, c.x, c.y, c.monitor).x << ", "
        << card_position(c.ruler, c.scale, c.x, c.y, c.monitor).y;
}

// Length runs along the width when horizontal and along the height when not, so the same pair
// swaps places. The minimum sizes match the lower limits for length and thickness in ShapeLimits.
TEST(RulerGeometry, WindowSizesFollowTheOrientation) {
  EXPECT_EQ(ruler_inner_size(true, 820, 64), (Size{820, 64}));
  EXPECT_EQ(ruler_inner_size(false, 820, 64), (Size{64, 820}));
  EXPECT_EQ(ruler_min_size(true), (Size{240, 44}));
  EXPECT_EQ(ruler_min_size(false), (Size{44, 240}));
}

// Length is held to 240-2400, thickness to 44-240 and ppi to 40-400, each on its own: {100, 500,
// 1000} becomes {240, 240, 400}. Out-of-range numbers are corrected, not refused.
TEST(RulerGeometry, ShapeLimits) {
  const struct {
    std::uint32_t length, thickness;
    double ppi;
    std::uint32_t want_length, want_thickness;
    double want_ppi;
  } cases[] = {
      {100, 500, 1000, 240, 240, 400}, {2401, 64, 96, 2400, 64, 96},
      {240, 44, 40, 240, 44, 40},      {2400, 240, 400, 2400, 240, 400},
      {0, 0, -5, 240, 44, 40},         {4294967295u, 4294967295u, 400.5, 2400, 240, 400},
  };
  for (const auto& c : cases) {
    auto r = limited_shape({false, c.length, c.thickness, c.ppi, "px", "cm"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->length, c.want_length) << c.length;
    EXPECT_EQ(r->thickness, c.want_thickness) << c.thickness;
    // Exact comparison of doubles works here, because the result is either the input or a limit.
    EXPECT_EQ(r->ppi, c.want_ppi) << c.ppi;
    EXPECT_FALSE(r->horizontal);
    EXPECT_EQ(r->top_unit, "px");
    EXPECT_EQ(r->bottom_unit, "cm");
  }
}

// Units must match "px" or "cm" byte for byte: no other case, no added space and no empty text.
// One bad edge refuses the whole shape, and the answer doesn't say which edge it was.
TEST(RulerGeometry, UnitsAreCheckedExactly) {
  const struct {
    const char *top, *bottom;
    bool ok;
  } cases[] = {
      {"px", "px", true},   {"cm", "px", true}, {"PX", "px", false}, {"px", "Cm", false},
      {"pxx", "px", false}, {"", "cm", false},  {"cm", "", false},   {"px ", "px", false},
  };
  for (const auto& c : cases) {
    auto r = limited_shape({true, 500, 60, 96, c.top, c.bottom});
    EXPECT_EQ(r.ok(), c.ok) << c.top << "/" << c.bottom;
    if (!r.ok()) {
      EXPECT_EQ(r.error(), "Choose pixels or centimeters for each ruler edge");
    }
  }
}

}  // namespace
}  // namespace tess::ruler
