// The overlay's first pictures, read at a square of the desktop that changes colour every
// 4 ms: from the trigger on, the square's place shows the live desktop and then only this
// run's frozen screen; never the window's theme background, the page's loading layer, or
// the desktop as it was when the window mapped.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/changing_square.hpp"
#include "app/command_hook_client.hpp"
#include "app/overlay_screen.hpp"
#include "app/process_stats.hpp"
#include "app/timing_screens.hpp"
#include "core/image_decode.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "harness/window_manager.hpp"

namespace tess::test {
namespace {

namespace fs = std::filesystem;

constexpr int kSquareX = 1500, kSquareY = 300, kSquareSize = 40;

// The frozen screen's colour at the square, from the file the overlay draws.
std::optional<std::uint32_t> frozen_at_square(const Program& p) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(p.cache_dir() + "/frames", ec)) {
    if (e.path().extension() != ".bmp") continue;
    auto pic = image::decode_file(e.path());
    if (!pic || pic->width <= kSquareX + kSquareSize / 2) continue;
    const std::size_t at =
        (std::size_t(kSquareY + kSquareSize / 2) * pic->width + kSquareX + kSquareSize / 2) * 4;
    return std::uint32_t(pic->rgba[at]) << 16 | std::uint32_t(pic->rgba[at + 1]) << 8 |
           pic->rgba[at + 2];
  }
  return std::nullopt;
}

// "live, then grey #F6F5F4 at 274 ms, then frozen at 313 ms", for a failure's message.
std::string story(const FirstPictures& pictures, double trigger, std::uint32_t frozen) {
  std::string out = "live";
  for (const auto& s : pictures.after_live)
    out += ", then " + picture_name(s.rgb, frozen) + " at " + std::to_string(int(s.ms - trigger)) +
           " ms";
  return out;
}

// The page has put the frozen screen in its canvas and WebKit has drawn two frames since.
bool page_drawn() {
  evaluate("capture",
           "requestAnimationFrame(() => requestAnimationFrame(() => { window.testDrawn = true; "
           "})); true");
  return wait_until([] { return evaluate("capture", "window.testDrawn === true").text == "true"; },
                    30s);
}

// The sizes of the overlays on screen, for a failure's message.
std::string overlays(const Program& p) {
  std::string out;
  for (const auto& size : p.visible_windows(kOverlayTitle)) out += size + " ";
  return out.empty() ? "none" : out;
}

TEST(OverlayFirstFrame, OnlyTheFrozenScreenFollowsTheLiveOne) {
  Program p;
  WindowManager wm;
  ASSERT_TRUE(wm.ready());
  fs::create_directories(p.cache_dir() + "/frames");
  ASSERT_TRUE(move_pointer(5, 5));
  WarmUpWatch warm_up(p.cache_dir() + "/frames");
  auto first = p.start({"--minimized"});
  ASSERT_TRUE(wait_until([&] { return warm_up.over(); }, 60s)) << first->err();

  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    ChangingSquare square(kSquareX, kSquareY, kSquareSize);
    ASSERT_TRUE(wait_until([&] { return square.painted() > 10; }));
    const long long since = epoch_ms();
    const double trigger = square.now_ms();
    const std::uint32_t live_at_trigger = square.painted();
    auto second = p.start({"--tool", "region"});
    ASSERT_TRUE(wait_until([&] { return tool_running(since); }, 60s))
        << first->err() << "\npage calls: " << call_hook("PageCalls", nullptr).text
        << "\noverlay page: "
        << evaluate("capture",
                    "location.href + ' ' + document.readyState + ' ' + "
                    "performance.timeOrigin")
               .text
        << " (the run started at " << since << ")\nthe web process maps its GPU driver: "
        << (read_file("/proc/" + std::to_string(web_process_of(first->pid())) + "/maps")
                .find("libEGL_mesa") != std::string::npos)
        << "\noverlays shown: " << overlays(p);
    ASSERT_TRUE(page_drawn()) << first->err();
    // Reads after the page's frames: the probe has seen what the tool shows.
    const auto reads = square.reads();
    ASSERT_TRUE(wait_until([&] { return square.reads() > reads + 50; }));
    square.stop();
    auto frozen = frozen_at_square(p);
    ASSERT_TRUE(frozen) << "no frozen screen in the cache";
    ASSERT_TRUE(square_number(*frozen)) << "the frozen screen holds " << rgb_text(*frozen);

    const auto seen = square.seen();
    const auto pictures = first_pictures(seen, trigger);
    const std::string what = story(pictures, trigger, *frozen);
    ASSERT_FALSE(pictures.after_live.empty()) << what << "\noverlays shown: " << overlays(p);
    for (const auto& s : pictures.after_live) EXPECT_EQ(rgb_text(s.rgb), rgb_text(*frozen)) << what;
    // The frozen square is one the desktop showed after the trigger, not an older picture.
    EXPECT_GT(*square_number(*frozen), live_at_trigger) << what;
    EXPECT_LE(*square_number(*frozen), pictures.newest_live) << what;

    EXPECT_EQ(second->wait(20s), 0);
    ASSERT_TRUE(wait_until(
        [] {
          return evaluate("capture", std::string(kToolStarted) + " && document.hasFocus()").text ==
                 "true";
        },
        30s));
    run_capture({"xdotool", "key", "Escape"});
    ASSERT_TRUE(wait_until([&] { return p.main_window_visible(); })) << first->err();
    ASSERT_TRUE(wait_until([&] { return p.visible_windows(kOverlayTitle).size() == 1; }))
        << first->err();
  }
}

}  // namespace
}  // namespace tess::test
