/*
 * Tests how the clipboard service opens a display and what its callers get when it cannot.
 * Fixtures first set the environment, since a service looks for a display at its first copy and
 * keeps that outcome. Copies then go through a local Service or the process-wide functions, and
 * the tests compare the returned error and the captured standard error with exact texts. The last
 * two tests put a compositor without data-control in front, once with an X server to fall back on
 * and once without.
 */
#include "linux/clipboard_service.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "harness/harness.hpp"
#include "linux/clipboard.hpp"
#include "linux/clipboard_paste.hpp"
#include "linux/stderr_capture.hpp"

namespace tess::clipboard {
namespace {

using namespace std::chrono_literals;

const std::string kUnavailable = "The clipboard is not available on this system";
// What opening reports on an X11 session; a Wayland session names both reasons.
const std::string kOpenFailed = "Tessvane clipboard: no X display could be opened\n";
const std::string kWaylandOpenFailed =
    "Tessvane clipboard: no Wayland display could be reached; no X display could be opened\n";

// Neither a Wayland compositor nor an X server is reachable; an X11 session unless a
// Wayland display is named.
struct NoDisplay {
  explicit NoDisplay(std::optional<std::string> wayland_display = std::nullopt)
      : wayland{"WAYLAND_DISPLAY", std::move(wayland_display)} {}
  // Declared before the overrides because members are initialised in this order and dir reads its
  // path. The directory is empty, so a named Wayland display has no socket there.
  test::TempDir runtime;
  test::ScopedEnv display{"DISPLAY", std::nullopt}, wayland, socket{"WAYLAND_SOCKET", std::nullopt},
      dir{"XDG_RUNTIME_DIR", runtime.path()}, type{"XDG_SESSION_TYPE", std::nullopt},
      force{"TESSVANE_FORCE_X11_CAPTURE", std::nullopt};
};

TEST(ClipboardService, BufferSizeIsCheckedInSixtyFourBits) {
  struct Case {
    std::uint32_t w, h;
    std::size_t bytes;
  };
  // A 2x2 image needs 2 * 2 * 4 = 16 bytes, so 15 and 17 miss by one on either side. 65536 * 65536
  // * 4 is 2^34, which would wrap to 0 in 32 bits and match the empty buffer.
  const Case cases[] = {{2, 2, 15}, {2, 2, 17}, {1, 1, 0}, {65536, 65536, 0}, {0, 0, 4}};
  for (const auto& c : cases) {
    // Refused before the service is even started.
    auto s = copy_image(c.w, c.h, std::vector<std::uint8_t>(c.bytes));
    ASSERT_FALSE(s.ok()) << c.w << "x" << c.h << " with " << c.bytes;
    EXPECT_EQ(s.error(), "The image buffer has an invalid size");
  }
}

TEST(ClipboardService, NoDisplayAtFirstCopyLastsForTheRun) {
  const std::pair<std::optional<std::string>, std::string> sessions[] = {
      {std::nullopt, kOpenFailed}, {"tess-no-compositor", kWaylandOpenFailed}};
  for (const auto& [wayland_display, reported] : sessions) {
    NoDisplay none(wayland_display);
    test::StderrCapture err;
    Service service;
    EXPECT_EQ(service.copy_text("#FFFFFF").error(), kUnavailable);
    EXPECT_FALSE(service.sender().has_value());

    test::XServer x;  // a display appears; no second attempt is made
    EXPECT_EQ(service.copy_text("#000000").error(), kUnavailable);
    EXPECT_EQ(service.copy_image(1, 1, {1, 2, 3, 4}).error(), kUnavailable);
    // Zero pixels need zero bytes, so the sizes agree and the missing display is the error
    // expected.
    EXPECT_EQ(service.copy_image(0, 0, {}).error(), kUnavailable);
    EXPECT_EQ(err.text(), reported);
  }
}

// The expected report appears only when the shared service is first opened, so no earlier test in
// the same process may have started it.
TEST(ClipboardService, ProcessWideServiceWithoutDisplay) {
  NoDisplay none;
  test::StderrCapture err;
  EXPECT_EQ(copy_text("rgb(1, 2, 3)").error(), kUnavailable);
  EXPECT_EQ(submit(Request{Request::Text{"x"}}).error(), kUnavailable);
  EXPECT_FALSE(sender().has_value());
  EXPECT_EQ(err.text(), kOpenFailed);
}

TEST(ClipboardService, CallersArrivingDuringTheStartWaitForIt) {
  NoDisplay none;
  test::StderrCapture err;
  // Started after NoDisplay has cleared DISPLAY, so that the service finds this server.
  test::XServer x;
  Service service;
  std::vector<std::thread> callers;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i)
    callers.emplace_back([&] { ok += service.copy_text("#ABCDEF").ok(); });
  for (auto& t : callers) t.join();
  EXPECT_EQ(ok.load(), 8);
  EXPECT_EQ(err.text(), "");  // opened once, without failure
}

// GNOME's compositor offers no data-control: a Wayland display is reachable, yet the
// clipboard must go through X11 (XWayland there).
class CompositorWithoutDataControl {
 public:
  CompositorWithoutDataControl()
      : server_({"python3",
                 test::source_dir() + "/backend/tests/linux/wayland_without_data_control.py",
                 runtime_ / "wayland-7"}),
        dir_("XDG_RUNTIME_DIR", runtime_.path()),
        display_("WAYLAND_DISPLAY", "wayland-7") {
    // A service opened before the socket exists would find no Wayland display at all, which is a
    // different case from missing data-control.
    test::wait_until([&] { return std::filesystem::exists(runtime_ / "wayland-7"); });
  }

 private:
  // Declared first, so the directory exists before the server puts its socket there and outlives
  // the server on destruction.
  test::TempDir runtime_;
  test::Child server_;
  test::ScopedEnv dir_, display_;
};

TEST(ClipboardService, CompositorWithoutDataControlFallsBackToX11) {
  test::ScopedEnv no_display("DISPLAY", std::nullopt);
  CompositorWithoutDataControl compositor;
  test::XServer x;
  test::StderrCapture err;
  Service service;
  ASSERT_TRUE(service.copy_text("#C0FFEE").ok());
  EXPECT_TRUE(test::wait_until([] {
    // A failed or late paste yields no value, which differs from the text and so leads to another
    // try.
    return test::paste({"xclip", "-selection", "clipboard", "-o"}, 5s) == "#C0FFEE";
  }));
  EXPECT_EQ(err.text(), "");
}

TEST(ClipboardService, CompositorWithoutDataControlAndNoX11) {
  test::ScopedEnv no_display("DISPLAY", std::nullopt);
  CompositorWithoutDataControl compositor;
  test::StderrCapture err;
  Service service;
  EXPECT_EQ(service.copy_text("#C0FFEE").error(), kUnavailable);
  EXPECT_EQ(err.text(),
            "Tessvane clipboard: the Wayland compositor offers no data-control clipboard; no X "
            "display could be opened\n");
}

}  // namespace
}  // namespace tess::clipboard
