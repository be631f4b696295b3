// The pipeline tests' view of the screen: clicks, one pixel of the root window, and the
// overlay shown over the whole 1920 x 1080 test pattern.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/command_hook_client.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "harness/screen_shot.hpp"
#include "linux/x11_test_screen.hpp"

namespace tess::test {

inline const char* kOverlayTitle = "\\(Tess\\)vane";

inline void click(int x, int y) {
  run_capture({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

// The RGB bytes of one screen pixel, as the X server holds the root window.
inline std::string screen_pixel(int x, int y) {
  const Picture p = read_screen("", 0, {x, y, 1, 1});
  return p.rgba.size() == 4 ? std::string(reinterpret_cast<const char*>(p.rgba.data()), 3) : "";
}

// The overlay covering the whole 1920 x 1080 screen, once its page shows the frozen pattern:
// before that the window's own background or the loading layer covers it, and clicks go
// nowhere.
inline bool overlay_shown(const Program& p) {
  std::uint8_t rgb[3];
  pattern_rgb(1700, 300, rgb);
  const std::string frozen(reinterpret_cast<const char*>(rgb), 3);
  return wait_until(
             [&] {
               return p.visible_windows(kOverlayTitle) == std::vector<std::string>{"1920x1080"};
             },
             30s) &&
         wait_until([] { return tool_running(); }, 60s) &&
         wait_until([&] { return screen_pixel(1700, 300) == frozen; }, 60s);
}

}  // namespace tess::test
