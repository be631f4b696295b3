// Delivery of window work: queued in order from other threads without waiting, at once on the
// UI thread, close always queued, queries from other threads answered by the UI thread.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "shell/test_app.hpp"

namespace tess::test {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Checks when window work takes effect, depending on the thread that asks for it. The first test
// keeps the UI thread busy inside a command while a pool thread builds a window, changes it and
// sends scripts, then looks at the order and the time taken. The second builds two windows in
// setup, closes both and follows what becomes of them from a worker. Both collect their findings
// in locals that are checked once run_app has returned.
class Delivery : public ShellTest {};

shell::WindowOptions window_named(const std::string& label) {
  shell::WindowOptions o;
  o.label = label;
  o.page = "index.html";
  o.title = label;
  o.width = 200;
  o.height = 120;
  o.decorations = false;
  return o;
}

TEST_F(Delivery, OtherThreadsQueueInOrderAndQueriesWait) {
  std::optional<shell::App> app_ref;
  json log;
  // Starts at -1 so that a measurement that never took place fails the lower bound, while a quick
  // one of 0 ms passes.
  std::chrono::milliseconds queued_for{-1};
  std::optional<shell::PhysicalPosition> position;
  std::optional<double> scale;
  std::optional<shell::Monitor> monitor;
  std::vector<shell::Monitor> monitors;
  bool built_on_thread = false, handle_is_x11 = false;

  shell::Handlers handlers;
  handlers.commands = with_probe([&](std::string_view command, std::string_view args,
                                     std::string_view label) -> Result<std::string> {
    if (command == "block") {
      // While the UI thread is busy here, a pool thread builds, operates and evaluates.
      std::atomic<bool> handed{false};
      app_ref->spawn_blocking([&, app = *app_ref]() mutable {
        // The clock starts before build_window, so handing over the build counts towards the time
        // as well.
        auto start = Clock::now();
        auto w = app.build_window(window_named("late"));
        built_on_thread = w.ok();
        if (w) {
          (void)w->set_size(240, 140);
          (void)w->set_position({100, 80});
          for (int i = 0; i < 50; ++i) (void)w->eval("window.__log = window.__log || [];");
        }
        auto main = app.window("main");
        // The numbers 0 to 99 are appended one script at a time. The script that sends the array
        // back is queued last, so it finds all of them only if the order was kept.
        for (int i = 0; i < 100; ++i)
          (void)main->eval("window.__log = window.__log || []; window.__log.push(" +
                           std::to_string(i) + ");");
        (void)main->eval("nativeBridge.invoke('log', { log: window.__log });");
        queued_for = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        handed = true;
      });
      // Holds the UI thread until the pool thread is done, at most 400 ms, and the sleep adds 100
      // ms. A request that waited for the UI thread would therefore be held for about 500 ms, far
      // over the limit of 100 checked below.
      wait_until([&] { return handed.load(); }, std::chrono::milliseconds(400));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return std::string("null");
    }
    if (command == "log") {
      log = json::parse(args)["log"];
      // These queries need the UI thread to answer, so they are made from the pool, after this
      // command has let go of it.
      app_ref->spawn_blocking([&, app = *app_ref]() mutable {
        auto late = app.window("late");
        if (late) {
          // The move may reach the display some time after it was requested, so the position is
          // polled before it is recorded.
          wait_until(
              [&] {
                auto p = late->outer_position();
                return p && p->x == 100 && p->y == 80;
              },
              std::chrono::seconds(5));
          if (auto p = late->outer_position()) position = *p;
          if (auto s = late->scale_factor()) scale = *s;
          // There are two layers to unwrap: the query can fail, and it can succeed without finding
          // a monitor.
          if (auto m = late->current_monitor(); m && *m) monitor = **m;
          if (auto h = late->native_handle())
            handle_is_x11 = h->kind == shell::NativeHandle::Kind::X11 && h->x11_window != 0;
        }
        if (auto all = app.monitors()) monitors = *all;
        app.exit(0);
      });
    }
    (void)label;
    return std::string("null");
  });
  handlers.setup = [&](shell::App app) -> Status {
    app_ref = app;
    when_loaded(app, "main", "nativeBridge.invoke('block');");
    return {};
  };
  ASSERT_EQ(run_app(test_config("/tmp"), handlers), 0);

  EXPECT_TRUE(built_on_thread);
  // 150 requests while the UI thread was busy: none of them waited for it.
  EXPECT_GE(queued_for.count(), 0);
  EXPECT_LT(queued_for.count(), 100);
  // Comparing with the complete list catches lost, repeated and swapped scripts alike.
  json expected = json::array();
  for (int i = 0; i < 100; ++i) expected.push_back(i);
  EXPECT_EQ(log, expected);
  ASSERT_TRUE(position.has_value());
  EXPECT_EQ(position->x, 100);
  EXPECT_EQ(position->y, 80);
  // An empty optional never equals 1.0, so a scale that was never read fails here too.
  EXPECT_EQ(scale, 1.0);
  ASSERT_TRUE(monitor.has_value());
  EXPECT_EQ(monitor->width, 1920u);
  EXPECT_EQ(monitor->height, 1080u);
  EXPECT_TRUE(handle_is_x11);
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].x, 0);
}

TEST_F(Delivery, CloseIsQueuedAndAskedOfItsHandler) {
  std::optional<shell::App> app_ref;
  // Setup makes its last entry before it starts the worker, and the worker makes the rest, so the
  // list needs no lock.
  std::vector<std::string> events;
  int asked = 0;
  shell::Handlers handlers;
  handlers.setup = [&](shell::App app) -> Status {
    // On the UI thread a build is done at once: the window answers queries right away.
    auto kept = app.build_window(window_named("kept"));
    auto gone = app.build_window(window_named("gone"));
    if (!kept || !gone) return fail("build failed");
    events.push_back(kept->native_handle().ok() ? "built at once" : "not built");
    // Returning true keeps the window open. The close in setup makes asked 1 and is turned down;
    // the worker's close makes it 2, the handler returns false and the window goes. That is the
    // "asked 2" in the list.
    kept->on_close_requested([&asked] { return ++asked == 1; });  // keep once, then let go
    (void)gone->close();
    (void)kept->close();
    // Setup is still occupying the UI thread here, so the queued close has not run and the label
    // must still be found.
    events.push_back(app.window("gone") ? "gone still open" : "gone closed at once");
    app.spawn_blocking([&, app]() mutable {
      wait_until([&] { return !app.window("gone"); });
      events.push_back(app.window("gone") ? "gone open" : "gone closed");
      events.push_back(app.window("kept") ? "kept open" : "kept closed");
      auto window = app.window("kept");
      // A non-zero exit code fails the check on run_app, so losing the window too early does not
      // pass unnoticed.
      if (!window) return app.exit(1);
      (void)window->close();
      wait_until([&] { return !app.window("kept"); });
      events.push_back(app.window("kept") ? "kept open" : "kept closed");
      events.push_back("asked " + std::to_string(asked));
      // The label is free again.
      events.push_back(app.build_window(window_named("gone")).ok() ? "rebuilt" : "not rebuilt");
      // Operations on a closed window fail with a text.
      auto old = *window;
      events.push_back(old.show().ok() ? "show ok" : "show refused");
      app.exit(0);
    });
    return {};
  };
  ASSERT_EQ(run_app(test_config("/tmp"), handlers), 0);
  // The inner parentheses are needed because the preprocessor splits macro arguments at commas
  // inside braces.
  EXPECT_EQ(events, (std::vector<std::string>{"built at once", "gone still open", "gone closed",
                                              "kept open", "kept closed", "asked 2", "rebuilt",
                                              "show refused"}));
}

}  // namespace
}  // namespace tess::test
