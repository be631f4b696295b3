// The main window's close handler on a real shell window: a window manager's close hides the
// window to the tray while the program runs; once Quit has begun, the close goes through.
#include <gtest/gtest.h>

#include <memory>

#include "app/startup.hpp"
#include "app/state.hpp"
#include "shell/test_app.hpp"

// Last: Xlib defines words that the headers above use as names.
#include "app/wm_close.hpp"

namespace tess::test {
namespace {

std::optional<unsigned long> visible_main_id() {
  std::string ids = search_visible_windows("^\\(Tess\\)vane$");
  if (ids.empty()) return std::nullopt;
  return std::stoul(ids.substr(0, ids.find('\n')));
}

class CloseHandler : public ShellTest {
 protected:
  TempDir home_;
  ScopedEnv config_{"XDG_CONFIG_HOME", home_ / "config"};
  ScopedEnv cache_{"XDG_CACHE_HOME", home_ / "cache"};
};

TEST_F(CloseHandler, HidesUntilQuitThenLetsTheCloseThrough) {
  auto quitting = std::make_shared<app::Quitting>();
  shell::Handlers handlers;
  handlers.commands = [](std::string_view, std::string_view,
                         std::string_view) -> Result<std::string> { return std::string("null"); };
  handlers.setup = [quitting](shell::App a) -> Status {
    a.state().manage(quitting);
    auto main = a.window("main");
    if (!main) return fail("no main window");
    main->on_close_requested([a] { return app::main_window_close_handler(a); });
    (void)main->show();
    a.spawn_blocking([a, quitting]() mutable {
      std::optional<unsigned long> id;
      if (!wait_until([&] { return (id = visible_main_id()).has_value(); }, 30s) ||
          !ask_to_close(*id)) {
        ADD_FAILURE() << "the main window was not shown";
        return a.exit(1);
      }
      EXPECT_TRUE(wait_until([&] { return !visible_main_id(); }, 20s)) << "still shown";
      EXPECT_TRUE(a.window("main").has_value()) << "hidden, not closed";

      // What the tray's Quit does before it ends the loop.
      quitting->value.store(true);
      if (auto main = a.window("main")) (void)main->show();
      if (wait_until([&] { return (id = visible_main_id()).has_value(); }, 20s)) {
        EXPECT_TRUE(ask_to_close(*id));
      }
      EXPECT_TRUE(wait_until([&] { return !a.window("main").has_value(); }, 20s))
          << "the close was held back after Quit";
      a.exit(0);
    });
    return {};
  };
  EXPECT_EQ(run_app(test_config("/tmp"), handlers), 0);
}

}  // namespace
}  // namespace tess::test
