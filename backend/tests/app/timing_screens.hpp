// What the timing tests of a tool start share: the two screen sizes they measure at, and how
// they tell the overlay's mapping from WebKit's own windows.
#pragma once

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <string>
#include <utility>

namespace tess::test {

using ScreenSize = std::pair<int, int>;

inline auto timing_screens() {
  return ::testing::Values(ScreenSize{1920, 1080}, ScreenSize{3840, 2160});
}

// "1920x1080": the test's name for its screen size.
inline std::string screen_name(const ::testing::TestParamInfo<ScreenSize>& info) {
  return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
}

// A window of the program mapped: WebKit's offscreen drawing windows are override-redirect.
inline bool program_window_mapped(const xcb_generic_event_t* e) {
  return (e->response_type & 0x7f) == XCB_MAP_NOTIFY &&
         !reinterpret_cast<const xcb_map_notify_event_t*>(e)->override_redirect;
}

}  // namespace tess::test
