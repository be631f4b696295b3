// The work of one pointer movement in the overlay tools that sample and zoom, measured inside
// the real overlay at 3840 x 2160 while xdotool moves the pointer, a move every 4 ms.
// The page times each move's work once the test sets its `tessMoveTimes` array; the figures
// are printed, and only what holds on a loaded machine is asserted.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "app/command_hook_client.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "linux/x11_test_screen.hpp"

namespace tess::test {
namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kMoves = 300;

struct Point {
  int x, y;
};

// A diagonal walk in 11 x 4 pixel steps over the free middle of the screen, away from the
// tools' bars; its end lies near the right edge, where the magnifier's lens flips sides.
std::vector<Point> walk() {
  std::vector<Point> points;
  for (int i = 0; i < kMoves; ++i) points.push_back({400 + 11 * i, 400 + 4 * i});
  return points;
}

struct ToolCase {
  const char* action;
  const char* name;
  // A script whose JSON answer shows that the page handled the move to `last`, and that answer.
  const char* check;
  std::function<nlohmann::json(Point last)> handled;
};

const ToolCase kTools[] = {
    {"color", "ColourPicker", "document.querySelector('#live-hex').textContent",
     [](Point p) { return nlohmann::json(pattern_hex(p.x, p.y)); }},
    {"magnifier", "Magnifier",
     "[document.querySelector('#lens').style.left, document.querySelector('#lens').style.top]",
     [](Point p) {
       const int left = p.x + 322 < kWidth ? p.x + 24 : p.x - 318;
       const int top = p.y + 332 < kHeight ? p.y + 24 : p.y - 318;
       return nlohmann::json::array({std::to_string(left) + "px", std::to_string(top) + "px"});
     }},
    {"region", "RegionMagnifier", "document.querySelector('#magnifier-position').textContent",
     [](Point p) {
       return nlohmann::json(pattern_hex(p.x, p.y) + " · " + std::to_string(p.x) + ", " +
                             std::to_string(p.y));
     }},
};

void PrintTo(const ToolCase& c, std::ostream* os) {
  *os << c.action;
}

// The overlay page has parsed its scripts and removed its loading layer: the tool runs. The
// window shows about:blank before the page, which has no loading layer either.
constexpr const char* kToolRuns =
    "location.pathname.endsWith('overlay.html') && document.readyState === 'complete' && "
    "!document.getElementById('loading')";

constexpr const char* kCountFrames =
    "window.testFrames = 0; (function count() { window.testFrames += 1; "
    "requestAnimationFrame(count); })(); 0";

// The page's answer to `script`, parsed; a discarded value while the page cannot answer.
nlohmann::json page_value(const std::string& script) {
  PageAnswer a = evaluate("capture", script);
  if (!a.ok) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(a.text, nullptr, false);
}

double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const auto at = static_cast<std::size_t>(std::ceil(q * double(v.size()))) - 1;
  return v[std::min(at, v.size() - 1)];
}

class OverlayMoves : public ::testing::TestWithParam<ToolCase> {};

TEST_P(OverlayMoves, WorkOfOnePointerMovementAt4K) {
  const ToolCase& tool = GetParam();
  Program p(kWidth, kHeight);
  TestScreen screen;
  screen.show_pattern();
  ASSERT_TRUE(move_pointer(kWidth - 20, 10));
  auto app = p.start({"--tool", tool.action});
  ASSERT_TRUE(wait_until([] { return hook_ready(); }, 30s)) << app->err();
  // The loading layer goes once the frozen picture is drawn and the tool runs.
  ASSERT_TRUE(wait_until([] { return page_value(kToolRuns) == nlohmann::json(true); }, 60s))
      << app->err();
  ASSERT_EQ(page_value("window.tessMoveTimes = []; 0"), nlohmann::json(0));
  // Frames the page draws while the pointer moves: how closely it can follow.
  ASSERT_EQ(page_value(kCountFrames), nlohmann::json(0));

  // One xdotool run for the whole walk, a move every 4 ms.
  const auto points = walk();
  std::vector<std::string> argv{"xdotool"};
  for (const auto& pt : points) {
    argv.insert(argv.end(), {"mousemove", std::to_string(pt.x), std::to_string(pt.y)});
    argv.insert(argv.end(), {"sleep", "0.004"});
  }
  int status = -1;
  const auto walk_start = std::chrono::steady_clock::now();
  run_capture(argv, &status);
  const std::chrono::duration<double, std::milli> walk_ms =
      std::chrono::steady_clock::now() - walk_start;
  ASSERT_EQ(status, 0);
  const nlohmann::json frames = page_value("window.testFrames");
  const nlohmann::json want = tool.handled(points.back());
  nlohmann::json got;
  EXPECT_TRUE(wait_until([&] {
    got = page_value(tool.check);
    return got == want;
  })) << got.dump()
      << " != " << want.dump();

  const nlohmann::json times = page_value("window.tessMoveTimes");
  ASSERT_TRUE(times.is_array()) << times.dump();
  std::vector<double> ms;
  for (const auto& t : times) {
    ASSERT_TRUE(t.is_number()) << t.dump();
    ms.push_back(t.get<double>());
  }
  ASSERT_FALSE(ms.empty());
  for (double t : ms) EXPECT_TRUE(t >= 0 && t < 1000) << t;
  double mean = 0;
  for (double t : ms) mean += t / double(ms.size());
  // The page's clock counts whole milliseconds: below 1 ms the mean says more than the median.
  std::printf(
      "%s at %dx%d: %zu of %d moves handled in %.0f ms, %s frames drawn; work a move: "
      "median %.2f ms, 95th percentile %.2f ms, mean %.2f ms, max %.2f ms\n",
      tool.action, kWidth, kHeight, ms.size(), kMoves, walk_ms.count(), frames.dump().c_str(),
      percentile(ms, 0.5), percentile(ms, 0.95), mean, *std::max_element(ms.begin(), ms.end()));
  std::fflush(stdout);
}

INSTANTIATE_TEST_SUITE_P(Tools, OverlayMoves, ::testing::ValuesIn(kTools),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tess::test
