// Test helpers that put a known picture and RandR monitors on a real X server.
// Monitors set by a client vanish when it disconnects, so the connection lives as long
// as the object.
#pragma once

#include <sys/uio.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/capture_types.hpp"
#include "harness/harness.hpp"

namespace tess::test {

// The picture every X test shows: distinct in each pixel of a 4096 x 4096 area.
inline void pattern_rgb(std::int32_t x, std::int32_t y, std::uint8_t out[3]) {
  out[0] = static_cast<std::uint8_t>(x);
  out[1] = static_cast<std::uint8_t>(y);
  out[2] = static_cast<std::uint8_t>(((x >> 8) << 4) | ((y >> 8) & 15));
}

// The pattern's colour at (x, y) as the pages write it: "#" and upper-case hex digits.
inline std::string pattern_hex(std::int32_t x, std::int32_t y) {
  std::uint8_t c[3];
  pattern_rgb(x, y, c);
  char s[8];
  std::snprintf(s, sizeof s, "#%02X%02X%02X", c[0], c[1], c[2]);
  return s;
}

// Number of pixels that differ from the pattern at the capture's desktop position.
inline std::size_t pattern_mismatches(const RawCapture& shot) {
  std::size_t bad = 0;
  for (std::uint32_t row = 0; row < shot.height; ++row)
    for (std::uint32_t col = 0; col < shot.width; ++col) {
      std::uint8_t rgb[3];
      pattern_rgb(shot.x + static_cast<std::int32_t>(col), shot.y + static_cast<std::int32_t>(row),
                  rgb);
      const std::uint8_t* p = &shot.pixels[(std::size_t{row} * shot.width + col) * 4];
      if (p[0] != rgb[0] || p[1] != rgb[1] || p[2] != rgb[2] || p[3] != 255) ++bad;
    }
  return bad;
}

// Moves the pointer with xdotool; false when that fails.
inline bool move_pointer(int x, int y) {
  int status = -1;
  run_capture({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}, &status);
  return status == 0;
}

class TestScreen {
 public:
  TestScreen() {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) throw std::runtime_error("no X server for the test");
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  }
  ~TestScreen() { xcb_disconnect(c_); }
  TestScreen(const TestScreen&) = delete;
  TestScreen& operator=(const TestScreen&) = delete;

  std::uint16_t width() const { return screen_->width_in_pixels; }
  std::uint16_t height() const { return screen_->height_in_pixels; }

  // Sets the root background to the pattern (24-bit depth, 32 bits a pixel).
  void show_pattern() {
    xcb_pixmap_t pixmap = xcb_generate_id(c_);
    xcb_create_pixmap(c_, screen_->root_depth, pixmap, screen_->root, width(), height());
    xcb_gcontext_t gc = xcb_generate_id(c_);
    xcb_create_gc(c_, gc, pixmap, 0, nullptr);
    const int rows = 64;  // a strip stays far below the request size limit
    std::vector<std::uint8_t> strip(std::size_t{width()} * rows * 4);
    for (int top = 0; top < height(); top += rows) {
      int n = std::min<int>(rows, height() - top);
      for (int r = 0; r < n; ++r)
        for (int x = 0; x < width(); ++x) {
          std::uint8_t rgb[3];
          pattern_rgb(x, top + r, rgb);
          std::uint8_t* p = &strip[(std::size_t{width()} * r + x) * 4];
          p[0] = rgb[2], p[1] = rgb[1], p[2] = rgb[0], p[3] = 0;
        }
      xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width(), n, 0, top, 0,
                    screen_->root_depth, width() * n * 4, strip.data());
    }
    xcb_change_window_attributes(c_, screen_->root, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(c_, 0, screen_->root, 0, 0, 0, 0);
    xcb_free_gc(c_, gc);
    xcb_free_pixmap(c_, pixmap);
    sync();
  }

  // RandR SetMonitor, built by hand: libxcb 1.15 sizes this request wrongly. The first
  // monitor takes over Xvfb's one output, so that its automatic whole-screen monitor goes.
  void add_monitor(const std::string& name, std::int16_t x, std::int16_t y, std::uint16_t w,
                   std::uint16_t h) {
    std::uint32_t output = 0;
    if (!output_taken_) {
      auto* res = xcb_randr_get_screen_resources_current_reply(
          c_, xcb_randr_get_screen_resources_current(c_, screen_->root), nullptr);
      if (res && xcb_randr_get_screen_resources_current_outputs_length(res) > 0)
        output = xcb_randr_get_screen_resources_current_outputs(res)[0];
      free(res);
      output_taken_ = true;
    }
    free(xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 5), nullptr));
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_randr_id);
    auto* atom =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, name.size(), name.c_str()), nullptr);
    std::uint8_t req[36] = {};
    req[0] = ext->major_opcode;
    req[1] = XCB_RANDR_SET_MONITOR;
    req[2] = output ? 9 : 8;  // length in 4-byte units
    std::uint16_t outputs = output ? 1 : 0;
    std::memcpy(req + 14, &outputs, 2);
    std::memcpy(req + 32, &output, 4);
    std::uint32_t mm = 300;
    std::memcpy(req + 4, &screen_->root, 4);
    std::memcpy(req + 8, &atom->atom, 4);
    std::memcpy(req + 16, &x, 2);
    std::memcpy(req + 18, &y, 2);
    std::memcpy(req + 20, &w, 2);
    std::memcpy(req + 22, &h, 2);
    std::memcpy(req + 24, &mm, 4);
    std::memcpy(req + 28, &mm, 4);
    free(atom);
    iovec iov[3];
    iov[2].iov_base = req;
    iov[2].iov_len = output ? 36 : 32;
    xcb_protocol_request_t request = {1, nullptr, 0, 1};
    xcb_void_cookie_t cookie{
        xcb_send_request(c_, XCB_REQUEST_CHECKED | XCB_REQUEST_RAW, iov + 2, &request)};
    if (xcb_generic_error_t* e = xcb_request_check(c_, cookie)) {
      int code = e->error_code;
      free(e);
      throw std::runtime_error("SetMonitor failed: " + std::to_string(code));
    }
  }

  xcb_connection_t* connection() const { return c_; }
  xcb_window_t root() const { return screen_->root; }
  void sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

 private:
  xcb_connection_t* c_;
  xcb_screen_t* screen_;
  bool output_taken_ = false;
};

}  // namespace tess::test
