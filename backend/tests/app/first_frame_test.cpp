// The overlay's first pictures, read at a square of the desktop that changes colour every
// 4 ms: from the trigger on, the square's place shows the live desktop and then only this
// run's frozen screen; never the window's theme background, the page's loading layer, or
// the desktop as it was when the window mapped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "app/changing_square.hpp"
#include "app/command_hook_client.hpp"
#include "app/overlay_screen.hpp"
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

// Where the overlay's page stands, for a failure's message.
constexpr const char* kPageState =
    "location.href + ' ' + document.readyState + ' ' + performance.timeOrigin + ' loading layer: ' "
    "+ (document.querySelector('#loading') ? (document.querySelector('#loading').hidden ? "
    "'hidden ' : 'shown ') + document.querySelector('#loading').textContent.trim() : 'removed')";

// The probe's last reads, when the frozen colour went to the screen and the probe's longest
// pause, all from the trigger on: whether the probe can have missed the overlay's first picture.
std::string probe_story(const ChangingSquare& square, double trigger, std::uint32_t frozen) {
  std::string out = "last reads:";
  const auto seen = square.seen();
  for (std::size_t i = seen.size() > 5 ? seen.size() - 5 : 0; i < seen.size(); ++i)
    out.append(" ")
        .append(rgb_text(seen[i].rgb))
        .append(" at ")
        .append(std::to_string(int(seen[i].ms - trigger)))
        .append(" ms");
  if (auto n = square_number(frozen))
    out += "; the frozen colour (" + std::to_string(*n) + ") was painted at " +
           std::to_string(int(square.painted_at(*n) - trigger)) + " ms";
  const auto [from, gap] = square.longest_gap();
  out += "; the probe's longest pause: " + std::to_string(int(gap)) + " ms from " +
         std::to_string(int(from - trigger)) + " ms";
  return out;
}

// The screen-wide windows of the tree, as xwininfo lists them.
std::string wide_windows() {
  const std::string tree = run_capture({"xwininfo", "-root", "-tree"});
  std::istringstream lines(tree);
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    int w = 0, h = 0, x = 0, y = 0;
    const auto at = line.rfind(") ");
    if (at == std::string::npos) continue;
    if (std::sscanf(line.c_str() + at + 2, "%dx%d+%d+%d", &w, &h, &x, &y) != 4) continue;
    if (w >= 1000) out += line + "\n";
  }
  return out;
}

// Where the overlays on screen stand ("1920x1080+0+0"), for a failure's message.
std::string overlays() {
  std::string out;
  std::istringstream ids(search_visible_windows(std::string("^").append(kOverlayTitle) + "$"));
  for (std::string id; ids >> id;) {
    const std::string geo = run_capture({"xdotool", "getwindowgeometry", "--shell", id});
    auto value = [&](const std::string& key) {
      const auto at = geo.find(key + "=");
      return at == std::string::npos
                 ? std::string("?")
                 : geo.substr(at + key.size() + 1, geo.find('\n', at) - at - key.size() - 1);
    };
    out += value("WIDTH") + "x" + value("HEIGHT") + "+" + value("X") + "+" + value("Y") + " ";
  }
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
    // The page's answers while waiting, and the slowest: a call can wait as long as the wait.
    PageAnswer last;
    double slowest = 0;
    int asked = 0;
    const bool running = wait_until(
        [&] {
          const auto t0 = std::chrono::steady_clock::now();
          last = tool_state(since);
          slowest = std::max(
              slowest,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
          ++asked;
          return last.ok && last.text == "true";
        },
        60s);
    ASSERT_TRUE(running) << first->err() << "\nasked " << asked
                         << " times, the slowest answer took " << slowest
                         << " s, the last: " << last.ok << " " << last.text
                         << "\nscripts unanswered: " << call_hook("PendingScripts", nullptr).text
                         << "\npage calls: " << call_hook("PageCalls", nullptr).text
                         << "\noverlay page: " << evaluate("capture", kPageState).text
                         << " (the run started at " << since << ")"
                         << "\noverlays shown: " << overlays();
    ASSERT_TRUE(page_drawn()) << first->err();
    auto frozen = frozen_at_square(p);
    ASSERT_TRUE(frozen) << "no frozen screen in the cache";
    const auto frozen_n = square_number(*frozen);
    ASSERT_TRUE(frozen_n) << "the frozen screen holds " << rgb_text(*frozen);
    // The page's frames are not yet the screen's: the window manager maps the window, and the
    // program draws it, in their own time. The frozen square shows at last, and stays while the
    // square is painted on.
    const bool shown = wait_until([&] { return square.latest() == *frozen; }, 30s);
    const auto reads = square.reads();
    const auto painted = square.painted();
    ASSERT_TRUE(
        wait_until([&] { return square.reads() > reads + 50 && square.painted() > painted + 5; }));
    square.stop();

    const auto seen = square.seen();
    const auto pictures = first_pictures(seen, trigger, *frozen);
    const std::string what =
        story(pictures, trigger, *frozen) + "\n" + probe_story(square, trigger, *frozen);
    ASSERT_TRUE(shown) << what << "\noverlays shown: " << overlays() << "\nwide windows:\n"
                       << wide_windows();
    ASSERT_FALSE(pictures.after_live.empty()) << what;
    for (const auto& s : pictures.after_live) EXPECT_EQ(rgb_text(s.rgb), rgb_text(*frozen)) << what;
    // The frozen square is one the desktop showed after the trigger and before the frozen screen
    // showed, not an older picture.
    EXPECT_GT(*frozen_n, live_at_trigger) << what;
    EXPECT_LE(square.painted_at(*frozen_n), pictures.after_live.front().ms) << what;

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
