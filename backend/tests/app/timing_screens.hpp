// What the timing tests of a tool start share: the two screen sizes they measure at, and how
// they tell the overlay's mapping from WebKit's own windows.
#pragma once

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <string>
#include <utility>
#include <vector>

#include "harness/harness.hpp"

namespace tess::test {

using ScreenSize = std::pair<int, int>;

inline auto timing_screens() {
  return ::testing::Values(ScreenSize{1920, 1080}, ScreenSize{3840, 2160});
}

// Runs xdotool with `args` (a pointer move, a click, a key) and fails the test when it fails.
inline void xdo(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  int status = -1;
  run_capture(argv, &status);
  ASSERT_EQ(status, 0) << argv[1];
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

// The start-up warm-up writes two made-up frozen screens into the frames folder and removes
// the second once its hidden pages have closed. A timing test's second launch comes after
// that, as a user's does: watch the folder from before the program starts.
class WarmUpWatch {
 public:
  explicit WarmUpWatch(const std::string& frames) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, frames.c_str(), IN_CREATE | IN_DELETE);
  }
  ~WarmUpWatch() {
    if (fd_ >= 0) close(fd_);
  }
  WarmUpWatch(const WarmUpWatch&) = delete;
  WarmUpWatch& operator=(const WarmUpWatch&) = delete;

  bool over() {
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; fd_ >= 0 && (n = read(fd_, buf, sizeof buf)) > 0;)
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        if (e->mask & IN_CREATE) ++created_;
        if (e->mask & IN_DELETE) ++removed_;
        p += sizeof(inotify_event) + e->len;
      }
    return created_ >= 2 && removed_ >= created_;
  }

 private:
  int fd_ = -1;
  int created_ = 0, removed_ = 0;
};

}  // namespace tess::test
