// Where the time of a frozen-screen tool start goes, from the end of the wait before the
// capture to the overlay window on screen: the program's own timestamps (asked for through
// TESSVANE_STAGE_MARKS) for the capture, the frozen-screen file and the window build, and the
// X server's MapNotify, seen from here, for the show. Prints the figures; asserts only their
// order and sane bounds, since a loaded machine may be slow.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "app/command_hook_client.hpp"
#include "app/process_stats.hpp"
#include "app/timing_screens.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"

namespace tess::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double ms_since_epoch_of_clock(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

// The marks of one run: name to milliseconds on the monotonic clock. A repeated name is a
// fault and shows as a count above one.
struct Marks {
  std::map<std::string, double> at;
  std::map<std::string, int> count;
};

Marks read_marks(const std::string& path) {
  Marks m;
  std::istringstream in(read_file(path));
  std::string name;
  long long nanos = 0;
  while (in >> name >> nanos) {
    m.at[name] = double(nanos) / 1e6;
    ++m.count[name];
  }
  return m;
}

// The program started in the tray with its stage marks, once its warm-up is over: the
// warm-up's own frozen screens would count as a run's steps.
class Handover : public ::testing::TestWithParam<ScreenSize> {
 protected:
  void SetUp() override {
    xdo({"mousemove", "5", "5"});
    std::filesystem::create_directories(p.cache_dir() + "/frames");
    WarmUpWatch warm_up(p.cache_dir() + "/frames");
    first = p.start({"--minimized"}, {{"TESSVANE_STAGE_MARKS", marks_path}});
    ASSERT_TRUE(
        wait_until([&] { return read_file(p.settings_file()) == default_settings_file(); }, 30s))
        << first->err();
    ASSERT_TRUE(wait_until([&] { return warm_up.over(); }, 60s)) << first->err();
  }

  const int w = GetParam().first, h = GetParam().second;
  Program p{w, h};
  const std::string marks_path = p.home() + "/stage-marks.txt";
  std::unique_ptr<Child> first;
};

TEST_P(Handover, WaitEndToOverlayShownSplitIntoSteps) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

  const char* steps[] = {"waited", "captured", "frozen-written", "window-built"};
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    write_file(marks_path, "");
    while (auto* e = xcb_poll_for_event(c)) free(e);
    auto second = p.start({"--tool", "region"});
    double mapped = 0;
    const auto deadline = Clock::now() + 60s;
    Marks m;
    while (Clock::now() < deadline && mapped == 0) {
      while (auto* e = xcb_poll_for_event(c)) {
        // Only the overlay maps during a start: the main window is being hidden.
        if (program_window_mapped(e) && mapped == 0) {
          mapped = ms_since_epoch_of_clock(Clock::now());
          m = read_marks(marks_path);
        }
        free(e);
      }
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_GT(mapped, 0) << first->err();
    EXPECT_EQ(second->wait(20s), 0);
    for (const char* s : steps) ASSERT_EQ(m.count[s], 1) << s << "\n" << read_file(marks_path);
    const double waited = m.at["waited"], captured = m.at["captured"],
                 written = m.at["frozen-written"], built = m.at["window-built"];
    EXPECT_LE(waited, captured);
    EXPECT_LE(captured, written);
    EXPECT_LE(written, built);
    EXPECT_LE(built, mapped);
    EXPECT_LT(mapped - waited, 30000);  // a stuck step, not a slow machine
    std::printf(
        "handover %dx%d run %d: capture %.1f ms, frozen BMP written %.1f ms, window built "
        "%.1f ms, shown (MapNotify) %.1f ms; wait end to shown %.1f ms\n",
        w, h, run, captured - waited, written - captured, built - written, mapped - built,
        mapped - waited);
    std::fflush(stdout);
    // Escape closes the overlay once its page has loaded, and the main window comes back;
    // the next start hides it again before its wait.
    bool back = false;
    for (int i = 0; i < 60 && !back; ++i) {
      xdo({"key", "Escape"});
      back = wait_until([&] { return p.main_window_visible(); }, 1s);
    }
    ASSERT_TRUE(back) << first->err();
  }
  xcb_disconnect(c);
}

// A full screen, from the second launch that asks for it to its preview file written: the
// capture's copy and its PNG, and the pages the program faulted in on the way.
// TESS_FULL_RUNS sets the number of runs (4 by default).
TEST_P(Handover, FullScreenTriggerToPreviewFile) {
  const char* env_runs = std::getenv("TESS_FULL_RUNS");
  const int runs = env_runs && std::atoi(env_runs) > 0 ? std::atoi(env_runs) : 4;
  std::vector<double> to_file;
  std::vector<double> from_wait;
  std::string shown;
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE(run);
    write_file(marks_path, "");
    const long long faults_before = minor_faults(first->pid());
    const double asked = ms_since_epoch_of_clock(Clock::now());
    auto second = p.start({"--tool", "fullscreen"});
    Marks m;
    ASSERT_TRUE(wait_until(
        [&] {
          m = read_marks(marks_path);
          return m.count["preview-written"] > 0;
        },
        30s))
        << read_file(marks_path) << first->err();
    EXPECT_EQ(second->wait(20s), 0);
    for (const char* s : {"waited", "captured", "preview-written"})
      ASSERT_EQ(m.count[s], 1) << s << "\n" << read_file(marks_path);
    const double waited = m.at["waited"], captured = m.at["captured"],
                 written = m.at["preview-written"];
    EXPECT_LE(asked, waited);
    EXPECT_LE(waited, captured);
    EXPECT_LE(captured, written);
    to_file.push_back(written - asked);
    from_wait.push_back(written - waited);
    std::printf(
        "full screen %dx%d run %d: launch to wait end %.1f ms, capture %.1f ms, copy and PNG "
        "%.1f ms; launch to preview file %.1f ms\n",
        w, h, run, waited - asked, captured - waited, written - captured, written - asked);
    std::fflush(stdout);
    // The new preview is kept before the next launch replaces it.
    std::string now;
    ASSERT_TRUE(wait_until(
        [&] {
          PageAnswer a = invoke("get_preview");
          now = a.ok ? a.json().value("imagePath", "") : "";
          return !now.empty() && now != shown;
        },
        20s))
        << first->err();
    shown = now;
    // From the third run on the copy goes into the pixels of the preview replaced before,
    // whose pages are in memory: a fresh screen-sized block would fault in each of its pages.
    // (Meaningful on an optimised build only, where the soak asserts it: a sanitizer's
    // allocator hands out fresh memory.)
    const long long faults = minor_faults(first->pid()) - faults_before;
    const long long screen_pages = static_cast<long long>(w) * h * 4 / 4096;
    std::printf("full screen %dx%d run %d: %lld pages faulted in (the screen has %lld)\n", w, h,
                run, faults, screen_pages);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf(
      "full screen %dx%d: medians over %d runs: launch to preview file %.1f ms, wait end to "
      "preview file %.1f ms\n",
      w, h, runs, median(to_file), median(from_wait));
}

INSTANTIATE_TEST_SUITE_P(Screens, Handover, timing_screens(), screen_name);

}  // namespace
}  // namespace tess::test
