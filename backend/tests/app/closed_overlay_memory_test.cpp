// What a closed overlay leaves in the web process. Its page's canvases hold the frozen screen,
// a screen's worth at 4K; they must go with the page, not with the script heap's next
// collection, which a web process idle in the tray may put off for as long as it stays idle.
// The program runs here with that collection switched off, so that only what the page gives
// back itself can go.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "app/command_hook_client.hpp"
#include "app/overlay_screen.hpp"
#include "app/process_stats.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"

namespace tess::test {
namespace {

constexpr int kWidth = 3840, kHeight = 2160;
constexpr long kScreenKb = long{kWidth} * kHeight * 4 / 1024;

// Anonymous memory of the process, the C library's heap included, in kB.
long anonymous_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Anonymous:", 0) == 0) return std::atol(line.c_str() + 10);
  return 0;
}

bool overlay_covers_screen(const Program& p) {
  for (const auto& size : p.visible_windows(kOverlayTitle))
    if (size == std::to_string(kWidth) + "x" + std::to_string(kHeight)) return true;
  return false;
}

// A region overlay shown with its tool running, then closed as Escape closes it.
void show_and_close_overlay(const Program& p) {
  const long long since = epoch_ms();
  ASSERT_TRUE(invoke("start_tool", {{"mode", "region"}}, "main").ok);
  ASSERT_TRUE(wait_until([&] { return tool_running(since); }, 60s)) << "the overlay never ran";
  ASSERT_TRUE(evaluate("capture", "closeOverlay(), true").ok);
  ASSERT_TRUE(wait_until([&] { return !overlay_covers_screen(p); }, 30s));
}

TEST(ClosedOverlay, LeavesNoFrozenScreenInTheWebProcess) {
  Program p(kWidth, kHeight);
  auto app = p.start({"--minimized"}, {{"JSC_useGC", "0"}});
  ASSERT_TRUE(wait_until([] { return hook_ready(); }, 30s)) << app->err();

  // The first overlay pays once for what every later one finds ready (code, fonts, caches).
  ASSERT_NO_FATAL_FAILURE(show_and_close_overlay(p));
  const pid_t web = web_process_of(app->pid());
  ASSERT_NE(web, 0) << "no web process";
  ASSERT_TRUE(call_hook("ReleaseIdle", g_variant_new("()")).ok);
  // The web process trims its heap a moment after it is asked to give memory back. Reading
  // too early only makes this figure larger, and the check below easier to pass.
  std::this_thread::sleep_for(5s);
  const long after_first = anonymous_kb(web);

  ASSERT_NO_FATAL_FAILURE(show_and_close_overlay(p));
  ASSERT_TRUE(call_hook("ReleaseIdle", g_variant_new("()")).ok);
  long after_second = 0;
  const bool given_back = wait_until(
      [&] { return (after_second = anonymous_kb(web)) < after_first + kScreenKb / 2; }, 20s);
  std::printf(
      "web process anonymous memory: %ld kB after the first overlay, %ld kB after the "
      "second\n",
      after_first, after_second);
  EXPECT_TRUE(given_back) << "the second overlay left " << (after_second - after_first)
                          << " kB in the web process; its frozen screen is " << kScreenKb << " kB";
}

}  // namespace
}  // namespace tess::test
