// Presses on data-drag-region elements move the window; presses elsewhere do not.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness/window_manager.hpp"
#include "shell/test_app.hpp"

namespace tess::test {
namespace {

// Drives real mouse input at two windows that show the same page and checks which presses move or
// maximise them. run_cases opens the windows, waits for both pages to report "painted" and runs a
// test's function on each case from a worker, collecting one line of text per case. The tests
// compare those lines with the expected ones, so a case that could not run shows up as a missing
// line. The maximising tests also need openbox on the display for the whole run.
constexpr const char* kPage = R"JS(
  document.body.style.margin = '0';
  document.body.innerHTML =
    '<div data-drag-region style="position:absolute;left:0;top:0;width:300px;height:80px;' +
    'background:#333"><span id="mark" style="position:absolute;left:0;top:0;width:60px;' +
    'height:40px;background:red"></span><button style="position:absolute;left:240px;top:0;' +
    'width:60px;height:40px">x</button></div>';
  requestAnimationFrame(() => requestAnimationFrame(() => nativeBridge.invoke('painted')));
)JS";

// Fixture for both windows. The tests differ only in the step between the windows, the cases, and
// whether "probe" may be maximised. Work on the pool uses the fixture's members, which is possible
// because run_app returns before the test body ends.
class DragRegion : public ShellTest {
 protected:
  // Two undecorated 300 x 200 windows, "probe" at (100, 100) and "other" `step` further, both
  // with the test page; "other" gets it once the first has reported.
  Status open_windows(shell::App app, shell::PhysicalPosition step) {
    // Moves on by the step after each window: {0, 400} puts "other" at (100, 500) and {600, 0} at
    // (700, 100). Both steps exceed the window's size in their direction, so the two do not
    // overlap.
    shell::PhysicalPosition at{100, 100};
    for (std::string label : {"probe", "other"}) {
      shell::WindowOptions o;
      o.label = label;
      o.page = "index.html";
      o.width = 300;
      o.height = 200;
      o.decorations = false;
      o.position = at;
      if (label == "probe") o.maximizable = probe_maximizable_;
      at.x += step.x;
      at.y += step.y;
      if (auto built = app.build_window(o); !built) return std::move(built).take_error();
    }
    when_loaded(app, "probe", kPage);
    // Setup has to return before a page can load, so the wait happens on the pool. The flag is
    // cleared before the second page is started, so that the signal from "probe" is not taken for
    // one from "other".
    app.spawn_blocking([this, app]() mutable {
      wait_until([&] { return probe_started_.load(); });
      probe_started_ = false;
      when_loaded(app, "other", kPage);
    });
    return {};
  }

  // Read when setup opens the windows, so a test has to change it before calling run_cases.
  bool probe_maximizable_ = true;

  // Opens the two windows and, once both pages have painted, runs `one` on each case's window
  // off the UI thread, in order; answers what each run said.
  template <class C>
  std::vector<std::string> run_cases(
      shell::PhysicalPosition step, const std::vector<C>& cases,
      const std::function<std::string(shell::Window&, const C&)>& one,
      std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::optional<shell::App> app_ref;
    std::vector<std::string> results;
    int painted = 0;
    shell::Handlers handlers;
    handlers.commands = with_probe(
        [&](std::string_view command, std::string_view, std::string_view) -> Result<std::string> {
          // Both pages send the same command and the label is not looked at; the second report
          // starts the cases. Other commands do not raise the count, because the name is compared
          // first.
          if (command != "painted" || ++painted < 2) return std::string("null");
          app_ref->spawn_blocking([&, app = *app_ref]() mutable {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            for (auto& c : cases) {
              auto window = app.window(c.label);
              if (!window) break;
              std::string result = one(*window, c);
              // An empty result means the window could not be examined. The remaining cases are
              // dropped, and the shorter list then fails the test's comparison.
              if (result.empty()) break;
              results.push_back(result);
            }
            // Reached after a break as well, so the app ends whether or not all cases ran.
            app.exit(0);
          });
          return std::string("null");
        });
    handlers.setup = [&](shell::App app) -> Status {
      app_ref = app;
      return open_windows(app, step);
    };
    // A fatal ASSERT returns without a value and would not compile in a function that returns a
    // vector.
    EXPECT_EQ(run_app(test_config("/tmp"), handlers, limit), 0);
    return results;
  }
};

// A case names the window by label and the press point relative to its outer corner. With no
// decorations, that is also the point in the page.
struct Case {
  const char* name;
  const char* label;
  int x, y;     // press point inside the window
  bool reacts;  // moves, or toggles maximised
};

TEST_F(DragRegion, OnlyPressesDirectlyOnAMarkedElementOfAGrantedWindowMove) {
  // The region covers 300 x 80. (150, 60) hits it clear of its children, (20, 20) is on the 60 x
  // 40 span, (270, 20) on the button that starts at x 240, and (150, 150) is below it. The last
  // case repeats the first point in "other", so only the window makes the difference.
  const std::vector<Case> cases = {
      {"marked element", "probe", 150, 60, true},
      {"unmarked child", "probe", 20, 20, false},
      {"button inside", "probe", 270, 20, false},
      {"outside the region", "probe", 150, 150, false},
      {"window without the grant", "other", 150, 60, false},
  };
  auto results = run_cases<Case>({0, 400}, cases, [](shell::Window& window, const Case& c) {
    auto before = window.outer_position();
    if (!before) return std::string();
    // xdotool works in screen coordinates: with "probe" at (100, 100), the first case presses at
    // (250, 160).
    int px = before->x + c.x, py = before->y + c.y;
    // The button is held for 0.8 s before the pointer moves, then dragged in two steps to 80 right
    // and 40 down. The button is released and given time to take effect before the position is
    // read again.
    run_capture({"xdotool",
                 "mousemove",
                 std::to_string(px),
                 std::to_string(py),
                 "mousedown",
                 "1",
                 "sleep",
                 "0.8",
                 "mousemove",
                 std::to_string(px + 40),
                 std::to_string(py + 20),
                 "sleep",
                 "0.1",
                 "mousemove",
                 std::to_string(px + 80),
                 std::to_string(py + 40),
                 "sleep",
                 "0.2",
                 "mouseup",
                 "1",
                 "sleep",
                 "0.2"});
    auto after = window.outer_position();
    // Any change of position counts, not the exact distance. A failed query counts as no move.
    bool moved = after && (after->x != before->x || after->y != before->y);
    // Puts the window back, so that later cases start from the same layout.
    if (moved) (void)window.set_position(*before);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return std::string(c.name) + (moved ? ": moved" : ": stayed");
  });
  std::vector<std::string> expected;
  for (auto& c : cases)
    expected.push_back(std::string(c.name) + (c.reacts ? ": moved" : ": stayed"));
  EXPECT_EQ(results, expected);
}

// Two clicks 120 ms apart at one spot, close enough together to count as a double click.
void double_press(int x, int y) {
  run_capture({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2",
               "click", "--repeat", "2", "--delay", "120", "1", "sleep", "0.2"});
}

TEST_F(DragRegion, DoublePressOnAMarkedElementTogglesMaximised) {
  // Under X11 it is the window manager that carries out a request to maximise, so without one
  // there would be nothing to observe.
  if (!has_program("openbox")) GTEST_SKIP() << "openbox is not installed (scripts/install-deps)";
  // Declared before run_cases is called, so it lasts until the app has ended.
  WindowManager wm;
  ASSERT_TRUE(wm.ready()) << "openbox did not take the display";
  const std::vector<Case> cases = {
      {"marked element", "probe", 150, 60, true},
      {"button inside", "probe", 270, 20, false},
      {"unmarked child", "probe", 20, 20, false},
      {"window without the grant", "other", 150, 60, false},
  };
  auto results = run_cases<Case>(
      {600, 0}, cases,
      [](shell::Window& window, const Case& c) {
        auto handle = window.native_handle();
        auto at = window.outer_position();
        if (!handle || !at || handle->kind != shell::NativeHandle::Kind::X11) return std::string();
        const std::uint32_t xid = handle->x11_window;
        std::string result = c.name;
        double_press(at->x + c.x, at->y + c.y);
        // A case that reacts goes on as soon as the state is seen; one that must not react uses up
        // the whole 1500 ms before it is called unchanged.
        bool on = wait_until([&] { return maximized(xid); }, 1500ms);
        result += on ? ": maximised" : ": unchanged";
        if (on) {
          // The element sits at the same place inside the maximised window.
          auto now = window.outer_position();
          // Maximising moves the window's corner, so the old screen point no longer fits. With the
          // corner moved from (100, 100) to (0, 0), the point (150, 60) would be pressed at (150,
          // 60) instead of (250, 160). This second press also brings the window back to its size
          // for the next case.
          if (now) double_press(now->x + c.x, now->y + c.y);
          result += wait_until([&] { return !maximized(xid); }, 3s) ? ", restored" : ", stuck";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return result;
      },
      std::chrono::seconds(90));
  std::vector<std::string> expected;
  for (auto& c : cases)
    expected.push_back(std::string(c.name) + (c.reacts ? ": maximised, restored" : ": unchanged"));
  EXPECT_EQ(results, expected);
}

TEST_F(DragRegion, DoublePressLeavesAWindowThatCannotBeMaximisedAsItIs) {
  if (!has_program("openbox")) GTEST_SKIP() << "openbox is not installed (scripts/install-deps)";
  WindowManager wm;
  ASSERT_TRUE(wm.ready()) << "openbox did not take the display";
  // Has to come before run_cases, whose setup passes it to "probe".
  probe_maximizable_ = false;
  const std::vector<Case> cases = {{"marked element", "probe", 150, 60, false}};
  auto results = run_cases<Case>(
      {600, 0}, cases,
      [](shell::Window& window, const Case& c) {
        auto handle = window.native_handle();
        auto at = window.outer_position();
        if (!handle || !at || handle->kind != shell::NativeHandle::Kind::X11) return std::string();
        const std::uint32_t xid = handle->x11_window;
        // The window manager is told as well, for its own ways of maximising.
        const bool offered = offers_maximise(xid);
        // The same double press that maximises in the test before; here the state must not change
        // during the wait that follows.
        double_press(at->x + c.x, at->y + c.y);
        bool on = wait_until([&] { return maximized(xid); }, 1500ms);
        // The press still reaches the region: a drag from it moves the window.
        run_capture({"xdotool", "mousemove", std::to_string(at->x + c.x),
                     std::to_string(at->y + c.y), "mousedown", "1", "sleep", "0.5", "mousemove",
                     std::to_string(at->x + c.x + 60), std::to_string(at->y + c.y + 30), "sleep",
                     "0.2", "mouseup", "1"});
        auto after = window.outer_position();
        // The window manager may carry out the move after xdotool has returned, so the position is
        // polled. The drag goes 60 to the right and 30 down, so a change in x is enough to show
        // it.
        bool moved = wait_until(
            [&] {
              after = window.outer_position();
              return after && after->x != at->x;
            },
            3s);
        return std::string(c.name) + (offered ? ": maximise offered" : "") +
               (on ? ": maximised" : ": unchanged") + (moved ? ", moves" : ", stuck");
      },
      std::chrono::seconds(90));
  // The text has to match in full, so a window manager that was still offered maximising fails the
  // test through the extra ": maximise offered".
  EXPECT_EQ(results, std::vector<std::string>{"marked element: unchanged, moves"});
}

}  // namespace
}  // namespace tess::test
