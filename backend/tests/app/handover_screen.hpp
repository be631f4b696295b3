// The screen of the handover from a completed region to the workspace, shared by its test and
// its benchmark: a still picture on the root until the overlay is up (red across, green down,
// no blue), then live colours (full blue, no red) that change every few milliseconds. Any other
// colour at a point of the workspace's picture is an unpainted window: GTK's grey, the web
// view's white, the page's own background.
#pragma once

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace tess::test::handover {

struct Rgb {
  int r = -1, g = -1, b = -1;
};

// Green takes the lower or the upper half of its range, a different half each run, so that a
// workspace still showing the previous run's picture tells from one showing this run's.
struct Still {
  int width = 0, height = 0;
  int half = 0;
  Rgb at(int x, int y) const {
    return {x * 255 / (width - 1), y * 127 / (height - 1) + 128 * half, 0};
  }
  // A part of this picture as the workspace shows it, scaled but not dimmed.
  bool holds(Rgb c) const { return c.r >= 0 && c.b <= 8 && (half ? c.g >= 128 : c.g <= 127); }
};

inline bool near(Rgb a, Rgb b, int d) {
  return std::abs(a.r - b.r) <= d && std::abs(a.g - b.g) <= d && std::abs(a.b - b.b) <= d;
}

// The overlay dims outside its frame with rgba(8,9,10,.57).
inline Rgb dimmed(Rgb c) {
  return {(c.r * 43 + 8 * 57) / 100, (c.g * 43 + 9 * 57) / 100, (c.b * 43 + 10 * 57) / 100};
}

inline bool live(Rgb c) {
  return c.r >= 0 && c.r <= 2 && c.b >= 253;
}

// Some part of the still picture, scaled or dimmed: what the overlay or the workspace shows.
inline bool picture(Rgb c) {
  return c.r >= 0 && c.b <= 8;
}

// What the overlay shows at (x, y): the still picture, dimmed or not.
inline bool overlay_at(const Still& s, Rgb c, int x, int y) {
  return near(c, s.at(x, y), 2) || near(c, dimmed(s.at(x, y)), 3);
}

inline std::uint32_t live_colour(std::uint32_t k) {
  return 0x0000ff | ((k * 7 & 0xff) << 8);
}

inline Rgb pixel(xcb_connection_t* c, xcb_window_t root, int x, int y) {
  auto* r = xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), 1, 1, ~0u),
      nullptr);
  if (!r) return {};
  const std::uint8_t* p = xcb_get_image_data(r);
  Rgb out{p[2], p[1], p[0]};
  free(r);
  return out;
}

// The still picture as the root's background (24-bit depth, 32 bits a pixel).
inline void show_still(xcb_connection_t* c, xcb_screen_t* s, const Still& still) {
  const int w = still.width, h = still.height;
  xcb_pixmap_t pm = xcb_generate_id(c);
  xcb_create_pixmap(c, s->root_depth, pm, s->root, static_cast<std::uint16_t>(w),
                    static_cast<std::uint16_t>(h));
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, pm, 0, nullptr);
  const int rows = 32;  // a strip stays far below the request size limit
  std::vector<std::uint8_t> strip(std::size_t(w) * rows * 4);
  for (int top = 0; top < h; top += rows) {
    const int n = std::min(rows, h - top);
    for (int r = 0; r < n; ++r)
      for (int x = 0; x < w; ++x) {
        const Rgb v = still.at(x, top + r);
        std::uint8_t* p = &strip[(std::size_t(w) * r + x) * 4];
        p[0] = std::uint8_t(v.b), p[1] = std::uint8_t(v.g), p[2] = std::uint8_t(v.r), p[3] = 0;
      }
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pm, gc, static_cast<std::uint16_t>(w),
                  static_cast<std::uint16_t>(n), 0, static_cast<std::int16_t>(top), 0,
                  s->root_depth, static_cast<std::uint32_t>(w * n * 4), strip.data());
  }
  xcb_change_window_attributes(c, s->root, XCB_CW_BACK_PIXMAP, &pm);
  xcb_clear_area(c, 0, s->root, 0, 0, 0, 0);
  xcb_free_gc(c, gc);
  xcb_free_pixmap(c, pm);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace tess::test::handover
