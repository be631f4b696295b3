// The window commands' answers and the main window's close handling in the real program.
#include <gtest/gtest.h>

#include <sstream>

#include "app/command_hook_client.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "harness/window_manager.hpp"

// Last: Xlib defines words that the headers above use as names.
#include "app/wm_close.hpp"

namespace tess::test {
namespace {

using nlohmann::json;

// The X window of the visible main window (the one of the main window's size).
std::optional<unsigned long> main_window_id() {
  std::istringstream ids(search_visible_windows("^\\(Tess\\)vane$"));
  for (std::string id; ids >> id;) {
    std::string geo = run_capture({"xdotool", "getwindowgeometry", id});
    if (geo.find("Geometry: 460x700") != std::string::npos) return std::stoul(id);
  }
  return std::nullopt;
}

// What the window manager and the server hold of the main window, for a failure's message: a
// window left unmapped, iconic or withdrawn reads differently here.
std::string main_window_report() {
  std::string report;
  std::istringstream ids(run_capture({"xdotool", "search", "--name", "^\\(Tess\\)vane$"}));
  for (std::string id; ids >> id;) {
    std::string geo = run_capture({"xdotool", "getwindowgeometry", id});
    if (geo.find("Geometry: 460x700") == std::string::npos) continue;
    std::string info = run_capture({"xwininfo", "-id", id});
    const auto map = info.find("Map State:");
    report += "\n" + id + ": " +
              (map == std::string::npos ? "gone" : info.substr(map, info.find('\n', map) - map)) +
              "; " + run_capture({"xprop", "-id", id, "WM_STATE", "_NET_WM_STATE"});
  }
  return report.empty() ? "\nno main window" : report;
}

TEST(Windows, CommandsAnswerUnknownAndMissingWindows) {
  Program p;
  auto app = p.start({"--minimized"});
  ASSERT_TRUE(wait_until(hook_ready, 30s)) << app->err();
  struct Case {
    const char* command;
    json args;
    bool ok;
    const char* answer;
  };
  const Case cases[] = {
      {"close_window", {{"label", "Preview"}}, false, "Unknown window"},
      {"close_window", {{"label", "preview "}}, false, "Unknown window"},
      {"close_window", {{"label", ""}}, false, "Unknown window"},
      {"close_window", {{"label", "tray"}}, false, "Unknown window"},
      {"close_window", {{"label", "preview"}}, false, "Window is missing"},
      {"close_window", {{"label", "capture"}}, false, "Window is missing"},
      {"close_window", {{"label", "ruler"}}, false, "Window is missing"},
      {"close_window", {{"label", "ruler-settings"}}, false, "Window is missing"},
      {"minimize_main", json::object(), true, "null"},
      {"close_window", {{"label", "main"}}, true, "null"},
  };
  for (const auto& c : cases) {
    PageAnswer a = invoke(c.command, c.args, "main");
    EXPECT_EQ(a.ok, c.ok) << c.command << " " << c.args;
    EXPECT_EQ(a.text, c.answer) << c.command << " " << c.args;
  }
  // "main" is hidden, never closed: it comes back when asked.
  ASSERT_EQ(invoke("reopen_main", json::object(), "main").text, "null");
  EXPECT_TRUE(wait_until([&] { return p.main_window_visible(); }, 20s)) << app->err();
  EXPECT_TRUE(app->running());
}

// A minimise or a close to the tray and a reopen asked for at once (the tray clicked while
// the window goes) end as the last one asked: the earlier change never lands after the show.
TEST(Windows, MainWindowChangesLandInTheOrderAsked) {
  if (!has_program("openbox")) GTEST_SKIP() << "openbox is not installed (scripts/install-deps)";
  Program p;
  WindowManager wm;  // only a window manager minimises
  ASSERT_TRUE(wm.ready()) << "openbox did not take the display";
  auto app = p.start();
  ASSERT_TRUE(wait_until(hook_ready, 30s)) << app->err();
  ASSERT_TRUE(wait_until([&] { return p.main_window_visible(); }, 30s)) << app->err();
  for (const char* first : {"minimize_main", "close_window", "minimize_main", "close_window"}) {
    SCOPED_TRACE(first);
    const json args =
        std::string(first) == "close_window" ? json{{"label", "main"}} : json::object();
    ASSERT_EQ(invoke(first, args, "main").text, "null");
    ASSERT_EQ(invoke("reopen_main", json::object(), "main").text, "null");
    EXPECT_TRUE(wait_until([&] { return p.main_window_visible(); }, 20s))
        << main_window_report() << "\n"
        << app->err();
  }
  ASSERT_EQ(invoke("reopen_main", json::object(), "main").text, "null");
  ASSERT_EQ(invoke("close_window", {{"label", "main"}}, "main").text, "null");
  EXPECT_TRUE(wait_until([&] { return !p.main_window_visible(); }, 20s)) << app->err();
  EXPECT_TRUE(app->running());
}

TEST(Windows, AWindowManagerCloseHidesTheMainWindowToTheTray) {
  Program p;
  auto app = p.start();
  ASSERT_TRUE(wait_until(hook_ready, 30s)) << app->err();
  std::optional<unsigned long> id;
  ASSERT_TRUE(wait_until([&] { return (id = main_window_id()).has_value(); }, 30s)) << app->err();
  ASSERT_TRUE(ask_to_close(*id));
  EXPECT_TRUE(wait_until([&] { return !p.main_window_visible(); }, 20s)) << app->err();
  EXPECT_TRUE(app->running());
  EXPECT_TRUE(p.instance_running());
  // Still there, with its page: it shows again, and its commands answer.
  ASSERT_EQ(invoke("reopen_main", json::object(), "main").text, "null");
  EXPECT_TRUE(wait_until([&] { return p.main_window_visible(); }, 20s)) << app->err();
  PageAnswer title = evaluate("main", "document.title");
  EXPECT_TRUE(title.ok) << title.text;
}

}  // namespace
}  // namespace tess::test
