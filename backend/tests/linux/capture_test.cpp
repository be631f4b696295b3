#include "linux/capture.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <future>

#include "core/image_decode.hpp"
#include "harness/harness.hpp"
#include "linux/portal_test_support.hpp"
#include "linux/sway_support.hpp"
#include "linux/x11_monitor.hpp"
#include "linux/x11_test_screen.hpp"

namespace tess {
namespace {

using test::ScopedEnv;

// Environment of a session: the Wayland variables and PATH are set per test.
struct Session {
  // Each member restores its variable when the session ends. XDG_SESSION_TYPE is removed so that
  // the value of the desktop running the tests cannot play a part.
  ScopedEnv force, wayland, type;
  Session(std::optional<std::string> force_x11, std::optional<std::string> wayland_display)
      : force("TESSVANE_FORCE_X11_CAPTURE", std::move(force_x11)),
        wayland("WAYLAND_DISPLAY", std::move(wayland_display)),
        type("XDG_SESSION_TYPE", std::nullopt) {}
};

// A grim that only notes that it ran, first on PATH (no spectacle or gnome-screenshot
// is installed on the test machine).
struct SpyGrim {
  // Declared before the PATH member, which is built from it. PATH keeps /usr/bin and /bin behind
  // the fake, so the shell and its tools are still found.
  test::TempDir dir;
  ScopedEnv path{"PATH", dir.path() + ":/usr/bin:/bin"};
  SpyGrim() {
    // The script leaves one line for each run and exits with 1, so the capture has to treat it as
    // failed and move on. Without a run there is no log file.
    test::write_file(dir / "grim", "#!/bin/sh\necho ran >> '" + log() + "'\nexit 1\n");
    chmod((dir / "grim").c_str(), 0755);
  }
  std::string log() const { return dir / "grim.log"; }
};

void expect_monitor(const RawCapture& shot, x11::Region expected) {
  EXPECT_EQ(shot.x, expected.x);
  EXPECT_EQ(shot.y, expected.y);
  EXPECT_EQ(shot.width, expected.width);
  EXPECT_EQ(shot.height, expected.height);
  EXPECT_EQ(test::pattern_mismatches(shot), 0u);
}

TEST(CaptureMonitor, X11SessionTakesMonitorUnderPointer) {
  Session session(std::nullopt, std::nullopt);
  test::TempDir cache;
  test::XServer x(1280, 480);
  test::TestScreen screen;
  screen.show_pattern();
  screen.add_monitor("a", 0, 0, 640, 480);
  screen.add_monitor("b", 640, 0, 640, 480);
  // The screen is split at x = 640: a pointer at 10 lies on the first monitor and one at 700 on
  // the second.
  const std::pair<int, x11::Region> cases[] = {{10, {0, 0, 640, 480}}, {700, {640, 0, 640, 480}}};
  for (const auto& [px, region] : cases) {
    ASSERT_TRUE(test::move_pointer(px, 100));
    // The given monitor does not cut an X11 capture.
    auto shot = capture_monitor(cache / "frames", MonitorRect{0, 0, 10, 10});
    ASSERT_TRUE(shot.ok()) << shot.error();
    expect_monitor(*shot, region);
  }
}

TEST(CaptureMonitor, ForcedX11NeverTriesWayland) {
  // The forcing variable is set but empty, and that is enough to force X11 although a Wayland
  // display is named.
  Session session("", "wayland-0");
  SpyGrim grim;
  test::SessionBus bus;
  test::TempDir cache;
  // This portal would answer if asked, so an empty log shows that it was not called, rather than
  // that it refused. It comes after the bus, whose constructor sets the session bus address.
  test::StandInPortal portal("ok", "file:///nonexistent.png", cache / "portal.log");
  test::XServer x(640, 480);
  test::TestScreen screen;
  screen.show_pattern();
  auto shot = capture_monitor(cache / "frames", std::nullopt);
  ASSERT_TRUE(shot.ok()) << shot.error();
  expect_monitor(*shot, {0, 0, 640, 480});
  EXPECT_EQ(test::read_file(grim.log()), "");
  EXPECT_EQ(test::read_file(cache / "portal.log"), "");
}

TEST(CaptureMonitor, RefusedWaylandFallsBackToXWayland) {
  Session session(std::nullopt, "wayland-9");
  SpyGrim grim;
  test::SessionBus bus;
  test::TempDir cache;
  test::StandInPortal portal("refuse", "", cache / "portal.log");
  test::XServer xwayland(1280, 480);
  test::TestScreen screen;
  screen.show_pattern();
  screen.add_monitor("a", 0, 0, 640, 480);
  screen.add_monitor("b", 640, 0, 640, 480);
  // The pointer is on the second monitor while the call below names the first. The fallback must
  // go by the pointer, so the rectangle at 640 is expected.
  ASSERT_TRUE(test::move_pointer(1000, 300));
  auto shot = capture_monitor(cache / "frames", MonitorRect{0, 0, 640, 480});
  ASSERT_TRUE(shot.ok()) << shot.error();
  expect_monitor(*shot, {640, 0, 640, 480});
  // One line in the log means grim was tried exactly once, and the portal's log shows that it was
  // asked as well before X11 took over.
  EXPECT_EQ(test::read_file(grim.log()), "ran\n");
  EXPECT_NE(test::read_file(cache / "portal.log"), "");
}

TEST(CaptureMonitor, PortalLeavingMidRequestFallsBackToXWayland) {
  Session session(std::nullopt, "wayland-9");
  SpyGrim grim;
  test::SessionBus bus;
  test::TempDir cache;
  test::StandInPortal portal("vanish", "", cache / "portal.log");
  test::XServer xwayland(640, 480);
  test::TestScreen screen;
  screen.show_pattern();
  // Set by answer_in_time and checked apart from the result, so that a capture which only finished
  // late is told from one that failed.
  bool in_time = false;
  auto shot = test::answer_in_time(
      bus, [&] { return capture_monitor(cache / "frames", std::nullopt); }, in_time);
  EXPECT_TRUE(in_time) << "the capture outlived the portal";
  ASSERT_TRUE(shot.ok()) << shot.error();
  expect_monitor(*shot, {0, 0, 640, 480});
  // A log with content proves that the request reached the portal before it left the bus.
  EXPECT_NE(test::read_file(cache / "portal.log"), "");
}

TEST(CaptureMonitor, BothPathsFailingAnswersTheWaylandText) {
  Session session(std::nullopt, "wayland-9");
  SpyGrim grim;
  // Without DISPLAY the X11 fallback fails too. The error that comes back must be the portal's
  // refusal, not the one about the missing X11 display.
  ScopedEnv no_x("DISPLAY", std::nullopt);
  test::SessionBus bus;
  test::TempDir cache;
  test::StandInPortal portal("refuse", "", cache / "portal.log");
  auto shot = capture_monitor(cache / "frames", std::nullopt);
  ASSERT_FALSE(shot.ok());
  EXPECT_EQ(shot.error(), "Screen capture was not permitted");
}

TEST(CaptureMonitor, X11ErrorOnX11Session) {
  Session session(std::nullopt, std::nullopt);
  ScopedEnv no_x("DISPLAY", std::nullopt);
  test::TempDir cache;
  auto shot = capture_monitor(cache / "frames", std::nullopt);
  ASSERT_FALSE(shot.ok());
  // rfind from position 0 tests for a prefix; the rest of the message is left open and printed on
  // failure.
  EXPECT_EQ(shot.error().rfind("No X11 display: ", 0), 0u) << shot.error();
}

// The colour of every pixel in the rectangle, when it is one colour.
std::optional<std::array<std::uint8_t, 3>> solid(const RawCapture& shot) {
  // Reads the first pixel without a check, so the shot must hold at least one. Callers assert that
  // the capture succeeded first.
  std::array<std::uint8_t, 3> first{shot.pixels[0], shot.pixels[1], shot.pixels[2]};
  for (std::size_t i = 0; i < shot.pixels.size(); i += 4)
    if (shot.pixels[i] != first[0] || shot.pixels[i + 1] != first[1] ||
        shot.pixels[i + 2] != first[2] || shot.pixels[i + 3] != 255)
      return std::nullopt;
  return first;
}

TEST(CaptureMonitor, SwayWithGrimCutToTheMonitor) {
  if (!test::has_program("sway") || !test::has_program("grim")) GTEST_SKIP() << "no sway or grim";
  test::HeadlessSway sway;
  Session session(std::nullopt, sway.display());
  ScopedEnv runtime("XDG_RUNTIME_DIR", sway.runtime_dir());
  ScopedEnv no_x("DISPLAY", std::nullopt);
  // With no X display and a bus address that leads nowhere, neither X11 nor the portal can answer,
  // which leaves grim.
  ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  test::TempDir cache;
  const std::array<std::uint8_t, 3> left{0x11, 0x22, 0x33}, right{0x44, 0x55, 0x66};

  // swaybg paints a moment after the outputs appear.
  std::optional<Result<RawCapture>> whole;
  ASSERT_TRUE(test::wait_until(
      [&] {
        // Each poll replaces the previous result, and the last one is kept for the failure message
        // and the checks after the wait.
        whole.emplace(capture_monitor(cache / "frames", std::nullopt));
        // Both outputs together are 1280 wide; a narrower picture means that one is not there yet,
        // and the pixel at 700 could not be read.
        if (!whole->ok() || (*whole)->width != 1280) return false;
        auto& px = (*whole)->pixels;
        // Byte offset of the pixel at x = 700 in the first row, 60 pixels inside the right output,
        // which begins at 640.
        std::size_t r = 700 * 4;
        return std::equal(left.begin(), left.end(), px.begin()) &&
               std::equal(right.begin(), right.end(), px.begin() + r);
      },
      std::chrono::seconds(20)))
      << (whole && !whole->ok() ? whole->error() : "colours not shown") << sway.log();
  EXPECT_EQ((*whole)->x, 0);
  EXPECT_EQ((*whole)->height, 480u);

  // The third rectangle matches no output: it spans x 600 to 620 and starts at y 100, so it shows
  // that the cut follows the given numbers, and it is still left of 640.
  const std::pair<MonitorRect, std::array<std::uint8_t, 3>> cases[] = {
      {{640, 0, 640, 480}, right}, {{0, 0, 640, 480}, left}, {{600, 100, 20, 10}, left}};
  for (const auto& [monitor, colour] : cases) {
    auto shot = capture_monitor(cache / "frames", monitor);
    ASSERT_TRUE(shot.ok()) << shot.error();
    EXPECT_EQ(shot->x, monitor.x);
    EXPECT_EQ(shot->y, monitor.y);
    EXPECT_EQ(shot->width, monitor.width);
    EXPECT_EQ(shot->height, monitor.height);
    EXPECT_EQ(solid(*shot), colour) << monitor.x;
  }
  // A monitor beyond the screenshot keeps the whole of it.
  auto beyond = capture_monitor(cache / "frames", MonitorRect{1000, 0, 640, 480});
  ASSERT_TRUE(beyond.ok()) << beyond.error();
  // The rectangle would end at 1000 + 640 = 1640, past the right edge at 1280, so the picture is
  // not cut to the part that overlaps.
  EXPECT_EQ(beyond->width, 1280u);
}

// Polls the real grim until swaybg has painted both outputs.
bool sway_painted(const std::string& file) {
  return test::wait_until(
      [&] {
        int status = -1;
        test::run_capture({"grim", "-t", "png", file}, &status);
        auto shot = image::decode_file(file);
        // The file goes away after each round, so a later grim that fails cannot leave an old
        // picture to be decoded.
        std::filesystem::remove(file);
        if (status != 0 || !shot.ok() || shot->width != 1280) return false;
        // Taken only after the width check, since the offset of x = 700 would otherwise point into
        // another row or past the end.
        const std::uint8_t* right = &shot->rgba[700 * 4];
        return shot->rgba[0] == 0x11 && shot->rgba[2] == 0x33 && right[0] == 0x44 &&
               right[2] == 0x66;
      },
      std::chrono::seconds(20));
}

TEST(CaptureMonitor, SwayThroughTheRealPortal) {
  for (const char* program : {"sway", "grim", "pipewire", "/usr/libexec/xdg-desktop-portal",
                              "/usr/libexec/xdg-desktop-portal-wlr"})
    if (!test::has_program(program) && !std::filesystem::exists(program))
      GTEST_SKIP() << "missing " << program;
  test::HeadlessSway sway;
  Session session(std::nullopt, sway.display());
  ScopedEnv runtime("XDG_RUNTIME_DIR", sway.runtime_dir());
  ScopedEnv desktop("XDG_CURRENT_DESKTOP", "sway");
  ScopedEnv no_x("DISPLAY", std::nullopt);
  test::TempDir cache;
  // Has to run before PATH is emptied further down, because it calls grim itself.
  ASSERT_TRUE(sway_painted(cache / "probe.png")) << sway.log();
  // The bus starts xdg-desktop-portal and its wlr back end on demand, with this environment.
  // Now and then the back end misses the front end's first call as it starts, and the front
  // end comes up only after its own 25 s timeout: the answer is waited for through that.
  test::SessionBus bus;
  test::Child pipewire({"pipewire"});
  // Our side finds no screenshot program, so the portal is what answers.
  test::TempDir empty;
  // PATH changes only after the bus and pipewire have started. They keep the PATH they were
  // started with, and so do the portal services the bus launches, whose wlr back end needs grim to
  // take the picture.
  ScopedEnv path("PATH", empty.path());

  // The capture runs on its own thread so that this one can give up waiting. The future of
  // std::async blocks on destruction until the thread ends, so a hung capture must be released
  // before the test returns.
  auto job = std::async(std::launch::async, [&] {
    return capture_monitor(cache / "frames", MonitorRect{640, 0, 640, 480});
  });
  // 60 s leaves room for the front end's 25 s timeout and the capture after it.
  if (job.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ::kill(bus.pid(), SIGTERM);  // ends the wait for the answer
    job.wait();
    FAIL() << "the real portal gave no answer within 60 s\n" << bus.log();
  }
  auto shot = job.get();
  ASSERT_TRUE(shot.ok()) << shot.error() << "\n" << bus.log();
  EXPECT_EQ(shot->x, 640);
  EXPECT_EQ(shot->width, 640u);
  EXPECT_EQ(shot->height, 480u);
  // The requested monitor is the right output, so a picture left uncut or cut at the wrong place
  // would show the left colour.
  EXPECT_EQ(solid(*shot), (std::array<std::uint8_t, 3>{0x44, 0x55, 0x66}));
}

}  // namespace
}  // namespace tess
