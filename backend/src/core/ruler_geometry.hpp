// Placement and size arithmetic of the ruler and its settings card.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tess::ruler {

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

// A monitor in physical pixels.
struct Area {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

inline constexpr Size kCardSize{330, 436};    // logical pixels
inline constexpr std::int32_t kCardGap = 12;  // physical pixels right of and below the click

// Nearest integer, halves away from zero, limited to the signed 32-bit range; NaN gives 0.
std::int32_t round_to_i32(double value);

// Where the card's top-left corner goes for a click at (click_x, click_y) CSS pixels inside a
// ruler whose outer position is `ruler` and scale factor `scale`; kept on `monitor` when known.
Point card_position(Point ruler, double scale, double click_x, double click_y,
                    const std::optional<Area>& monitor);

// Inner size and minimum inner size of the ruler window, logical pixels.
Size ruler_inner_size(bool horizontal, std::uint32_t length, std::uint32_t thickness);
Size ruler_min_size(bool horizontal);

struct Shape {
  bool horizontal = true;
  std::uint32_t length = 0;
  std::uint32_t thickness = 0;
  double ppi = 0;
  std::string top_unit;
  std::string bottom_unit;
};

// Exactly "px" or "cm".
bool is_unit(std::string_view unit);

// Refuses a unit other than "px" or "cm" with "Choose pixels or centimeters for each ruler
// edge"; then limits length to 240 ... 2400, thickness to 44 ... 240 and ppi to 40 ... 400.
Result<Shape> limited_shape(Shape shape);

}  // namespace tess::ruler
