// From the second click of a region to the workspace: the screen goes from the overlay's frozen
// picture straight to the workspace's picture. Under the overlay the desktop is live (its
// colour changes every 4 ms); a point that the overlay covers and the workspace's image covers
// too must never show that live colour, nor an unpainted window, nor the previous capture, in
// between. A window manager keeps the full-screen overlay above the workspace, as on a desktop.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/command_hook_client.hpp"
#include "app/handover_screen.hpp"
#include "app/timing_screens.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "harness/window_manager.hpp"

namespace tess::test {
namespace {

using namespace handover;
using Clock = std::chrono::steady_clock;

// The root's colour changes every 4 ms from a connection of its own while this lives.
class LiveDesktop {
 public:
  LiveDesktop() : c_(xcb_connect(nullptr, nullptr)), thread_([this] { run(); }) {}
  ~LiveDesktop() {
    stop_ = true;
    thread_.join();
    xcb_disconnect(c_);
  }

 private:
  void run() {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    for (std::uint32_t k = 0; !stop_; ++k) {
      const std::uint32_t colour = live_colour(k);
      xcb_change_window_attributes(c_, root, XCB_CW_BACK_PIXEL, &colour);
      xcb_clear_area(c_, 0, root, 0, 0, 0, 0);
      xcb_flush(c_);
      std::this_thread::sleep_for(4ms);
    }
  }
  xcb_connection_t* c_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string text(Rgb c) {
  char s[32];
  std::snprintf(s, sizeof s, "(%d,%d,%d)", c.r, c.g, c.b);
  return s;
}

// What a point of the workspace's picture showed from `since` until the workspace's picture
// came there (30 s at most): the samples that showed neither that nor the overlay's.
struct PointWatch {
  bool shown = false;
  std::vector<std::pair<double, Rgb>> wrong;

  std::string seen() const {
    std::string out;
    for (std::size_t i = 0; i < wrong.size() && i < 8; ++i)
      out += " " + std::to_string(int(wrong[i].first)) + " ms " + text(wrong[i].second) +
             (live(wrong[i].second)      ? " live"
              : picture(wrong[i].second) ? " old"
                                         : " unpainted");
    return out;
  }
};

PointWatch watch_point(xcb_connection_t* c, xcb_window_t root, const Still& still, int px, int py,
                       Clock::time_point since) {
  PointWatch w;
  while (!w.shown && Clock::now() < since + 30s) {
    const Rgb at = pixel(c, root, px, py);
    w.shown = still.holds(at) && !overlay_at(still, at, px, py);
    if (!w.shown && !overlay_at(still, at, px, py))
      w.wrong.emplace_back(std::chrono::duration<double, std::milli>(Clock::now() - since).count(),
                           at);
  }
  return w;
}

// A program on a screen of its own, under a window manager, and the test's own connection that
// paints the root and reads it back.
class OnDesktop {
 protected:
  explicit OnDesktop(ScreenSize size)
      : p(size.first, size.second),
        c(xcb_connect(nullptr, nullptr)),
        still{size.first, size.second} {}
  ~OnDesktop() { xcb_disconnect(c); }
  bool ready() const { return wm.ready() && !xcb_connection_has_error(c); }

  Program p;
  WindowManager wm;
  xcb_connection_t* c;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  Still still;
};

class RegionHandover : public ::testing::TestWithParam<ScreenSize>, public OnDesktop {
 protected:
  RegionHandover() : OnDesktop(GetParam()) {}
};

TEST_P(RegionHandover, NoDesktopNorUnpaintedFrameBetweenOverlayAndWorkspace) {
  const auto [w, h] = GetParam();
  ASSERT_TRUE(ready());
  // A player that takes as long as a real one takes for the shutter: the command's answer
  // waits for it, the handover must not.
  TempDir bin;
  write_file(bin / "pw-play", "#!/bin/sh\nexec sleep 0.3\n");
  chmod((bin / "pw-play").c_str(), 0755);
  const std::string path = bin.path() + ":" + getenv("PATH");
  std::filesystem::create_directories(p.cache_dir() + "/frames");
  WarmUpWatch warm_up(p.cache_dir() + "/frames");
  show_still(c, screen, still);
  xdo({"mousemove", "5", "5"});
  auto first = p.start({"--minimized"}, {{"PATH", path}});
  ASSERT_TRUE(wait_until([&] { return warm_up.over(); }, 60s)) << first->err();

  // The region, 1536 x 864 in the middle of the screen, is scaled down in the workspace
  // (1120 x 760, centred), so that its picture differs from the overlay's at P, the middle of
  // the workspace's image. The same size on both screens: a slow machine draws it in time.
  const int ax = w / 2 - 768, ay = h / 2 - 432, bx = w / 2 + 768, by = h / 2 + 432;
  const int px = (w - 1120) / 2 + 403, py = (h - 760) / 2 + 420;
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE(run);
    still.half = run % 2;
    show_still(c, screen, still);
    xdo({"mousemove", "5", "5"});
    const long long asked = epoch_ms();
    auto second = p.start({"--tool", "region"}, {{"PATH", path}});
    ASSERT_TRUE(wait_until([&] { return tool_running(asked); }, 60s)) << first->err();
    xdo({"mousemove", std::to_string(ax), std::to_string(ay)});
    xdo({"click", "1"});
    xdo({"mousemove", std::to_string(bx), std::to_string(by)});
    ASSERT_TRUE(wait_until([] {
      PageAnswer a = evaluate("capture", "region.phase === 1 && region.frame.width > 100");
      return a.ok && a.text == "true";
    })) << first->err();
    ASSERT_TRUE(overlay_at(still, pixel(c, screen->root, px, py), px, py));

    LiveDesktop desktop;
    Child click({"xdotool", "click", "1"});
    // Until the workspace shows its picture at P: before it only the overlay's may show there.
    const PointWatch watch = watch_point(c, screen->root, still, px, py, Clock::now());
    ASSERT_TRUE(watch.shown) << first->err();
    EXPECT_TRUE(watch.wrong.empty())
        << watch.wrong.size() << " samples showed neither picture:" << watch.seen();
    EXPECT_EQ(click.wait(20s), 0);
    EXPECT_EQ(second->wait(20s), 0);
    // The overlay goes; the workspace stays open and the next run hides it for its capture.
    ASSERT_TRUE(wait_until([&] { return p.visible_windows("\\(Tess\\)vane").empty(); }))
        << first->err();
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, RegionHandover, timing_screens(), screen_name);

// Escape in an overlay over an open workspace: the workspace comes back with its picture already
// drawn. A region's run reloads its page, hidden, while the overlay is up; given back after the
// overlay had gone, the desktop showed between the two.
class ToolEscape : public ::testing::TestWithParam<const char*>, public OnDesktop {
 protected:
  ToolEscape() : OnDesktop({1920, 1080}) {}
};

TEST_P(ToolEscape, TheWorkspaceComesBackWithItsPictureDrawn) {
  const int w = 1920, h = 1080;
  ASSERT_TRUE(ready());
  show_still(c, screen, still);
  xdo({"mousemove", "5", "5"});
  StandInPrograms bin{{"pw-play"}};
  const std::map<std::string, std::optional<std::string>> env{{"PATH", bin.path_env()}};
  // A point of the workspace's picture (the window is centred) that the main window, which
  // Escape brings back too, leaves free.
  const int px = (w - 1120) / 2 + 153, py = (h - 760) / 2 + 420;
  const auto workspace_at = [&](Rgb at) {
    return still.holds(at) && !overlay_at(still, at, px, py);
  };
  auto first = p.start({"--tool", "fullscreen"}, env);
  ASSERT_TRUE(wait_until([&] { return workspace_at(pixel(c, screen->root, px, py)); }, 60s))
      << first->err();

  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    show_still(c, screen, still);
    const long long asked = epoch_ms();
    auto second = p.start({"--tool", GetParam()}, env);
    ASSERT_TRUE(wait_until(
        [&] {
          PageAnswer a = evaluate("capture", std::string(kToolStarted) + " && document.hasFocus()");
          return a.ok && a.text == "true" && tool_running(asked);
        },
        60s))
        << first->err();
    ASSERT_TRUE(wait_until([&] {
      return overlay_at(still, pixel(c, screen->root, px, py), px, py);
    })) << first->err();
    LiveDesktop desktop;
    xdo({"key", "Escape"});
    const PointWatch watch = watch_point(c, screen->root, still, px, py, Clock::now());
    ASSERT_TRUE(watch.shown) << first->err();
    EXPECT_TRUE(watch.wrong.empty())
        << watch.wrong.size() << " samples showed neither picture:" << watch.seen();
    EXPECT_EQ(second->wait(20s), 0);
    // The overlay has gone; the main window is back beside the workspace.
    ASSERT_TRUE(wait_until([&] {
      const auto sizes = p.visible_windows("\\(Tess\\)vane");
      return std::find(sizes.begin(), sizes.end(), "1920x1080") == sizes.end();
    })) << first->err();
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolEscape,
                         ::testing::Values("region", "fixed_region", "color", "magnifier"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tess::test
