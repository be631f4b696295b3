/*
 * Draws the tray icon and the menu pictures into a Canvas, a zeroed RGBA buffer with a
 * bounds-checked set() through which every shape passes. menu_icon() lays the ground first and the
 * item's shapes over it, while tray_icon() settles one final colour for each pixel before setting
 * it. Both end with take(), which hands the finished buffer over. Shapes are tested at pixel
 * centres, hence the 0.5 in the distance sums.
 */
#include "core/tray_pictures.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace tess {
namespace {

struct Rgba {
  std::uint8_t r, g, b, a;
};

constexpr Rgba kDark{34, 37, 43, 255};
constexpr Rgba kRed{255, 58, 52, 255};
constexpr Rgba kAmber{241, 208, 108, 255};
constexpr Rgba kLight{244, 244, 240, 255};
constexpr Rgba kGrey{150, 156, 165, 255};

// A square picture under construction, transparent at the start.
class Canvas {
 public:
  explicit Canvas(int size) : size_(size) {
    picture_.width = picture_.height = static_cast<std::uint32_t>(size);
    picture_.rgba.assign(static_cast<std::size_t>(size) * size * 4, 0);
  }

  // Coordinates off the canvas are ignored, so shapes may run over the edge.
  void set(int x, int y, Rgba c) {
    if (x < 0 || y < 0 || x >= size_ || y >= size_) return;
    // Rows run from the top, four bytes a pixel: on a 16-pixel canvas (3, 2) starts at byte (2 *
    // 16 + 3) * 4 = 140.
    std::size_t at = (static_cast<std::size_t>(y) * size_ + x) * 4;
    picture_.rgba[at] = c.r;
    picture_.rgba[at + 1] = c.g;
    picture_.rgba[at + 2] = c.b;
    picture_.rgba[at + 3] = c.a;
  }

  // Both ends included.
  void fill(int x0, int x1, int y0, int y1, Rgba c) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) set(x, y, c);
  }

  void hline(int x0, int x1, int y, Rgba c) { fill(x0, x1, y, y, c); }
  void vline(int x, int y0, int y1, Rgba c) { fill(x, x, y0, y1, c); }

  // The one-pixel outline of the square from (3, 3) to (12, 12).
  void frame(Rgba c) {
    hline(3, 12, 3, c);
    hline(3, 12, 12, c);
    vline(3, 3, 12, c);
    vline(12, 3, 12, c);
  }

  // Every pixel whose centre lies within [inner, outer] of the point (cx, cy).
  void ring(double cx, double cy, double inner, double outer, Rgba c) {
    for (int y = 0; y < size_; ++y) {
      for (int x = 0; x < size_; ++x) {
        double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        if (d >= inner && d <= outer) set(x, y, c);
      }
    }
  }

  // Must be the last call on a canvas: the pixels are moved out while size_ stays, so a later
  // set() would still pass its bounds check.
  Picture take() { return std::move(picture_); }

 private:
  int size_;
  Picture picture_;
};

// Dark square with corners rounded to a radius of 3.5 pixels.
void menu_ground(Canvas& c) {
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Distance from the pixel's centre to the nearer side edge: 0.5 for both x = 0 and x = 15.
      double dx = std::min(x + 0.5, 15.5 - x);
      double dy = std::min(y + 0.5, 15.5 - y);
      double qx = 3.5 - std::min(dx, 3.5);
      double qy = 3.5 - std::min(dy, 3.5);
      // 12.25 is 3.5 squared. Pixel (0, 0) gives 9 + 9 = 18 and (1, 0) gives 4 + 9 = 13, so both
      // stay transparent; (1, 1) gives 4 + 4 = 8 and is drawn. Away from the corners at least one
      // term is zero, which always passes.
      if (qx * qx + qy * qy <= 12.25) c.set(x, y, kDark);
    }
  }
}

void draw_menu_item(Canvas& c, std::string_view id) {
  if (id == "open") {
    c.frame(kRed);
    c.fill(6, 9, 6, 9, kAmber);
  } else if (id == "variable") {
    c.hline(3, 6, 3, kRed);
    c.vline(3, 3, 6, kRed);
    c.hline(9, 12, 3, kRed);
    c.vline(12, 3, 6, kRed);
    c.hline(3, 6, 12, kRed);
    c.vline(3, 9, 12, kRed);
    c.hline(9, 12, 12, kRed);
    c.vline(12, 9, 12, kRed);
  } else if (id == "region") {
    c.frame(kLight);
    // Each pair is the top left pixel of a 2 x 2 handle; they come after the frame so that they
    // cover its line.
    for (auto [x, y] : {std::pair{2, 2}, {11, 2}, {2, 11}, {11, 11}, {6, 2}, {6, 11}})
      c.fill(x, x + 1, y, y + 1, kAmber);
  } else if (id == "full") {
    c.fill(4, 11, 5, 10, kGrey);
    c.hline(2, 4, 3, kLight);
    c.vline(2, 3, 5, kLight);
    c.hline(11, 13, 3, kLight);
    c.vline(13, 3, 5, kLight);
    c.hline(2, 4, 12, kLight);
    c.vline(2, 10, 12, kLight);
    c.hline(11, 13, 12, kLight);
    c.vline(13, 10, 12, kLight);
  } else if (id == "color") {
    c.ring(8, 8, 3.4, 5.4, kAmber);
    c.ring(8, 8, 2.4, 3.4, kLight);
    c.set(7, 7, kLight);
  } else if (id == "magnifier") {
    c.ring(7, 7, 2.6, 4.2, kLight);
    for (auto [x, y] :
         {std::pair{9, 9}, {10, 9}, {10, 10}, {11, 10}, {11, 11}, {12, 11}, {12, 12}, {13, 12}})
      c.set(x, y, kAmber);
  } else if (id == "ruler") {
    c.fill(2, 13, 5, 10, kAmber);
    for (int x : {4, 7, 10}) c.vline(x, 5, 7, kRed);
    c.vline(13, 5, 8, kRed);
  } else if (id == "quit") {
    // Column 15 - i mirrors column i, so i = 4 sets (4, 4) and (11, 4), and the two diagonals
    // cross in the middle.
    for (int i = 4; i <= 11; ++i) {
      c.set(i, i, kRed);
      c.set(15 - i, i, kRed);
    }
  }
}

bool in_viewfinder_arm(int v) {
  return (v >= 7 && v <= 12) || (v >= 20 && v <= 25);
}

bool on_viewfinder_bar(int v) {
  return v == 7 || v == 8 || v == 23 || v == 24;
}

}  // namespace

Picture menu_icon(std::string_view id) {
  Canvas c(16);
  menu_ground(c);
  draw_menu_item(c, id);
  return c.take();
}

Picture tray_icon() {
  Canvas c(32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Square with corners rounded to a radius of 7 pixels.
      double dx = std::min(x + 0.5, 31.5 - x);
      double dy = std::min(y + 0.5, 31.5 - y);
      // The first two tests must stay: the squares grow again once dx or dy passes 7, so the
      // middle of an edge (dx 15.5, dy 0.5) would fail the circle test alone.
      if (!(dx >= 7 || dy >= 7 || (7 - dx) * (7 - dx) + (7 - dy) * (7 - dy) <= 49)) continue;

      // Diagonal gradient, a shade lighter and bluer towards the bottom right.
      int s = (x + y) / 6;
      // s runs from 0 to 62 / 6 = 10, so the colour goes from (31, 33, 39) to (34, 36, 49) and
      // fits a byte.
      Rgba colour{static_cast<std::uint8_t>(31 + s / 3), static_cast<std::uint8_t>(33 + s / 3),
                  static_cast<std::uint8_t>(39 + s), 255};
      // A pixel is red when one coordinate is on a bar and the other within an arm: (10, 7) is,
      // (16, 7) is not, which leaves the gap between the corner brackets.
      if ((on_viewfinder_bar(y) && in_viewfinder_arm(x)) ||
          (on_viewfinder_bar(x) && in_viewfinder_arm(y)))
        colour = kRed;

      // Between 3.25 and 4.0 neither branch applies and the ground shows as a gap: pixel (12, 15)
      // lies at about 3.54.
      double d = std::hypot(x + 0.5 - 16, y + 0.5 - 16);
      if (d >= 4.0 && d <= 5.6)
        colour = kLight;
      else if (d <= 3.25)
        colour = kAmber;
      c.set(x, y, colour);
    }
  }
  return c.take();
}

}  // namespace tess
