/*
 * Computes where the settings card goes and which sizes the ruler may take. Positions are summed
 * in 64 bits and only then limited to 32, so that intermediate results cannot wrap. Logical
 * lengths are multiplied by the scale factor before they meet physical coordinates.
 */
#include "core/ruler_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tess::ruler {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();

std::int32_t limit(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp(v, kMin, kMax));
}

}  // namespace

std::int32_t round_to_i32(double value) {
  // NaN fails both comparisons below and would reach the cast, whose result is then undefined; the
  // bounds are tested before the cast for the same reason.
  if (std::isnan(value)) return 0;
  double r = std::round(value);  // halves away from zero
  if (r <= static_cast<double>(kMin)) return static_cast<std::int32_t>(kMin);
  if (r >= static_cast<double>(kMax)) return static_cast<std::int32_t>(kMax);
  return static_cast<std::int32_t>(r);
}

// For a ruler at x 100, scale 1.5 and a click at 40, the card's left is 100 + 60 + 12 = 172. On a
// monitor 1920 wide starting at 0, the card is 495 wide, so its left may be 1425 at most.
Point card_position(Point ruler, double scale, double click_x, double click_y,
                    const std::optional<Area>& monitor) {
  // Sums saturate rather than wrap, so a far-off click cannot flip the card to the other side.
  std::int64_t left = std::int64_t{ruler.x} + round_to_i32(click_x * scale) + kCardGap;
  std::int64_t top = std::int64_t{ruler.y} + round_to_i32(click_y * scale) + kCardGap;
  Point card{limit(left), limit(top)};
  if (!monitor) return card;
  std::int64_t w = round_to_i32(kCardSize.width * scale);
  std::int64_t h = round_to_i32(kCardSize.height * scale);
  // A card wider than the monitor would put this limit left of the monitor's edge; the maximum
  // keeps the clamp's bounds in order and aligns the card with that edge.
  std::int64_t right_limit = std::max<std::int64_t>(
      std::int64_t{limit(std::int64_t{monitor->x} + monitor->width - w)}, monitor->x);
  std::int64_t bottom_limit = std::max<std::int64_t>(
      std::int64_t{limit(std::int64_t{monitor->y} + monitor->height - h)}, monitor->y);
  card.x = limit(std::clamp<std::int64_t>(card.x, monitor->x, right_limit));
  card.y = limit(std::clamp<std::int64_t>(card.y, monitor->y, bottom_limit));
  return card;
}

Size ruler_inner_size(bool horizontal, std::uint32_t length, std::uint32_t thickness) {
  if (horizontal) return {static_cast<double>(length), static_cast<double>(thickness)};
  return {static_cast<double>(thickness), static_cast<double>(length)};
}

// These are the lower bounds that limited_shape applies to length and thickness, so the two must
// change together.
Size ruler_min_size(bool horizontal) {
  return horizontal ? Size{240, 44} : Size{44, 240};
}

bool is_unit(std::string_view unit) {
  return unit == "px" || unit == "cm";
}

Result<Shape> limited_shape(Shape shape) {
  if (!is_unit(shape.top_unit) || !is_unit(shape.bottom_unit))
    return fail("Choose pixels or centimeters for each ruler edge");
  // 240 is both the least length and the greatest thickness, so the thickness never exceeds the
  // length.
  shape.length = std::clamp<std::uint32_t>(shape.length, 240, 2400);
  shape.thickness = std::clamp<std::uint32_t>(shape.thickness, 44, 240);
  // A NaN cannot come through JSON; should one arrive anyway it takes the lower bound.
  shape.ppi = std::isnan(shape.ppi) ? 40.0 : std::clamp(shape.ppi, 40.0, 400.0);
  return shape;
}

}  // namespace tess::ruler
