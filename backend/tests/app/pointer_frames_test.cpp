// How closely each overlay tool follows the pointer: the frames the real overlay draws while
// xdotool moves the pointer round an ellipse for about 1.5 s, a move every 4 ms. A frame
// counts when what it draws changed (a guide, the frame, the ring, the lens or the region
// magnifier's readout); the counter is put into the page through the test hook.
// A timing test: scripts/test runs it alone on the optimised build.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/command_hook_client.hpp"
#include "app/timing_screens.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "linux/x11_test_screen.hpp"

namespace tess::test {
namespace {

constexpr int kMoves = 300;

struct Point {
  int x, y;
};

// Round an ellipse about the screen's middle, clear of the tools' bars and panels.
std::vector<Point> walk(int w, int h) {
  std::vector<Point> points;
  for (int i = 1; i <= kMoves; ++i) {
    const double a = 2 * M_PI * i / kMoves;
    points.push_back({int(std::lround(w / 2 + 0.3 * w * std::sin(a))),
                      int(std::lround(h / 2 - 0.3 * h * std::cos(a)))});
  }
  return points;
}

struct ToolCase {
  const char* name;
  const char* action;
  // xdotool commands that set the tool up at the screen's middle before the walk, and a page
  // expression that holds once the page has taken them.
  std::vector<std::string> before;
  const char* ready;
  // A page expression and its value once the page has drawn the pointer at `last`.
  std::function<std::pair<std::string, nlohmann::json>(Point last, ScreenSize)> shows;
  // Frames a second the tool must draw at least, at 1920 x 1080 and at 3840 x 2160. They
  // guard against a return of drawing the screen again on every move (about 7 a second at 4K
  // then) and leave room for a machine much slower than two cores here: a CI machine drew the
  // two-click tool at 22.5 a second where these cores draw 31-38. The printed rates are the
  // figures to read.
  double floor_hd, floor_4k;
  // A tool that draws a pointer movement over two frames: the part drawn on the second, which
  // must move on at least every other frame of the floor.
  const char* second_part = nullptr;
  // Every page frame of the walk has a new pointer place to draw: the window hands each
  // movement on as it comes. (The inspection tools draw at each movement instead.)
  bool moves_every_frame = true;
};

// The region magnifier's readout ends with the pointer's pixel (the image is the screen's size).
std::pair<std::string, nlohmann::json> readout_at(Point p, ScreenSize) {
  return {"document.querySelector('#magnifier-position').textContent.split(' · ')[1]",
          std::to_string(p.x) + ", " + std::to_string(p.y)};
}

const ToolCase kTools[] = {
    // The second corner follows the pointer: both guides and a growing frame, the full-height
    // guide on one frame and the rest on the next.
    {"Variable",
     "region",
     {"click", "1"},
     "!document.querySelector('#variable-anchor').hidden",
     readout_at,
     30,
     15,
     "#guide-x"},
    {"Region", "fixed_region", {}, "true", readout_at, 30, 20},
    {"RegionDrag",
     "fixed_region",
     {"mousedown", "1"},
     "region.gesture !== null",
     readout_at,
     30,
     20},
    {"Colour",
     "color",
     {},
     "true",
     [](Point p, ScreenSize) {
       return std::pair<std::string, nlohmann::json>{
           "document.querySelector('#live-hex').textContent", pattern_hex(p.x, p.y)};
     },
     30,
     30,
     nullptr,
     false},
    {"Magnifier",
     "magnifier",
     {},
     "true",
     [](Point p, ScreenSize s) {
       const int left = p.x + 322 < s.first ? p.x + 24 : p.x - 318;
       const int top = p.y + 332 < s.second ? p.y + 24 : p.y - 318;
       return std::pair<std::string, nlohmann::json>{
           "(() => { const r = document.querySelector('#lens').getBoundingClientRect(); "
           "return [Math.round(r.left), Math.round(r.top)]; })()",
           nlohmann::json::array({left, top})};
     },
     30,
     30,
     nullptr,
     false},
};

using Case = std::tuple<ToolCase, ScreenSize>;

// The frames from the first one a movement reached to the last one, and how many of them no
// movement reached.
std::pair<int, int> frames_without_movement(const nlohmann::json& moved) {
  if (!moved.is_array()) return {0, 0};
  int first = -1, last = -1;
  for (int i = 0; i < int(moved.size()); ++i) {
    if (!moved[i].is_boolean()) return {0, 0};
    if (moved[i].get<bool>()) {
      if (first < 0) first = i;
      last = i;
    }
  }
  if (first < 0) return {0, 0};
  int still = 0;
  for (int i = first; i <= last; ++i) still += moved[i].get<bool>() ? 0 : 1;
  return {last - first + 1, still};
}

void PrintTo(const ToolCase& c, std::ostream* os) {
  *os << c.name;
}

constexpr const char* kToolRuns =
    "location.pathname.endsWith('overlay.html') && document.readyState === 'complete' && "
    "!document.getElementById('loading')";

// Each animation frame compares what the moving parts show with the frame before; a change
// stamps the frame's time (milliseconds since the epoch) into `testDrawn`, and one of the part
// `testSecond` names into `testSecondDrawn`. `testMoved` holds for each frame whether a pointer
// movement reached the page since the frame before.
constexpr const char* kCountDrawnFrames = R"(
window.testDrawn = [];
window.testSecondDrawn = [];
window.testMoved = [];
(function () {
  let moves = 0;
  window.addEventListener('mousemove', () => { moves += 1; }, true);
  let lastMoves = 0;
  const second = window.testSecond ? document.querySelector(window.testSecond) : null;
  let lastSecond = second && second.getAttribute('style');
  const parts = ['#guide-x', '#guide-y', '#selection', '#color-ring', '#lens']
    .map((s) => document.querySelector(s)).filter(Boolean);
  const readout = document.querySelector('#magnifier-position');
  const drawn = () => parts.map((el) => el.getAttribute('style')).join('|') + '|'
    + (readout ? readout.textContent : '');
  let last = drawn();
  (function frame(t) {
    const now = drawn();
    if (now !== last) window.testDrawn.push(performance.timeOrigin + t);
    last = now;
    const nowSecond = second && second.getAttribute('style');
    if (nowSecond !== lastSecond) window.testSecondDrawn.push(performance.timeOrigin + t);
    lastSecond = nowSecond;
    window.testMoved.push(moves !== lastMoves);
    lastMoves = moves;
    requestAnimationFrame(frame);
  })(performance.now());
})();
0)";

nlohmann::json page_value(const std::string& script) {
  PageAnswer a = evaluate("capture", script);
  if (!a.ok) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(a.text, nullptr, false);
}

std::vector<std::string> xdotool(const std::vector<std::string>& commands) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), commands.begin(), commands.end());
  return argv;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(NDEBUG)
constexpr bool kOptimised = false;
#else
constexpr bool kOptimised = true;
#endif

class PointerFrames : public ::testing::TestWithParam<Case> {};

TEST_P(PointerFrames, DrawnFramesKeepUpWithThePointer) {
  if (!kOptimised) GTEST_SKIP() << "frame rates mean something on the optimised build only";
  const auto& [tool, size] = GetParam();
  const auto [w, h] = size;
  Program p(w, h);
  TestScreen screen;
  screen.show_pattern();
  ASSERT_TRUE(move_pointer(w / 2, h / 2));
  auto app = p.start({"--tool", tool.action});
  ASSERT_TRUE(wait_until([] { return hook_ready(); }, 30s)) << app->err();
  ASSERT_TRUE(wait_until([] { return page_value(kToolRuns) == nlohmann::json(true); }, 60s))
      << app->err();
  if (!tool.before.empty()) {
    int status = -1;
    run_capture(xdotool(tool.before), &status);
    ASSERT_EQ(status, 0);
  }
  ASSERT_TRUE(wait_until([&] { return page_value(tool.ready) == nlohmann::json(true); }));
  if (tool.second_part) {
    ASSERT_EQ(page_value(std::string("window.testSecond = '") + tool.second_part + "'"),
              nlohmann::json(tool.second_part));
  }
  ASSERT_EQ(page_value(kCountDrawnFrames), nlohmann::json(0));

  const auto points = walk(w, h);
  std::vector<std::string> moves;
  for (const auto& pt : points)
    moves.insert(moves.end(),
                 {"mousemove", std::to_string(pt.x), std::to_string(pt.y), "sleep", "0.004"});
  int status = -1;
  const long long start = epoch_ms();
  run_capture(xdotool(moves), &status);
  const long long end = epoch_ms();
  ASSERT_EQ(status, 0);
  // The page followed the walk to its end.
  const auto [check, want] = tool.shows(points.back(), size);
  nlohmann::json got;
  EXPECT_TRUE(wait_until([&] {
    got = page_value(check);
    return got == want;
  })) << got.dump()
      << " != " << want.dump();

  // The frames a page array stamped during the walk, or -1 when it holds no array.
  const auto stamped = [&](const char* array) {
    const nlohmann::json stamps = page_value(array);
    if (!stamps.is_array()) return -1;
    int n = 0;
    for (const auto& t : stamps)
      if (t.is_number() && t.get<double>() >= double(start) && t.get<double>() <= double(end)) ++n;
    return n;
  };
  const int drawn = stamped("window.testDrawn");
  ASSERT_GE(drawn, 0);
  const double seconds = double(end - start) / 1000;
  const double rate = drawn / seconds;
  const double floor = w > 1920 ? tool.floor_4k : tool.floor_hd;
  std::printf("%s at %dx%d: %d frames drawn in %.2f s of movement: %.1f a second\n", tool.name, w,
              h, drawn, seconds, rate);
  std::fflush(stdout);
  EXPECT_GE(rate, floor) << drawn << " frames in " << seconds << " s";
  if (tool.moves_every_frame) {
    // From the first frame a movement reached to the last: GDK's own compression hands one
    // movement on per frame of the window's clock, which beats against the page's, and about
    // one page frame in eight then had nothing new to draw.
    const auto [frames, still] = frames_without_movement(page_value("window.testMoved"));
    std::printf("%s at %dx%d: %d of %d frames had no new pointer place\n", tool.name, w, h, still,
                frames);
    std::fflush(stdout);
    EXPECT_GT(frames, 0);
    EXPECT_LE(still, frames / 25) << still << " of " << frames;
  }
  if (!tool.second_part) return;
  const int second = stamped("window.testSecondDrawn");
  ASSERT_GE(second, 0);
  std::printf("%s at %dx%d: %s moved on %.1f frames a second\n", tool.name, w, h, tool.second_part,
              second / seconds);
  std::fflush(stdout);
  EXPECT_GE(second / seconds, floor / 2) << second << " frames in " << seconds << " s";
}

INSTANTIATE_TEST_SUITE_P(FrameRate, PointerFrames,
                         ::testing::Combine(::testing::ValuesIn(kTools), timing_screens()),
                         [](const auto& info) {
                           const ScreenSize s = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(s.first) + "x" + std::to_string(s.second);
                         });

}  // namespace
}  // namespace tess::test
