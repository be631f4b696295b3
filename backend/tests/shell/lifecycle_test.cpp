// Start and end of the application, and the pages kept on their own origin.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>

#include "shell/test_app.hpp"

namespace tess::test {
namespace {

using nlohmann::json;

// Environment variable that switches the child test on. The parent test sets it to "1"; only its
// presence is checked, so an empty value would switch it on too.
constexpr const char* kFailingSetup = "TESS_TEST_FAILING_SETUP";

// Path of the running test binary, so that a test can start it again as a child. readlink writes
// no terminating zero, so the string is built from the returned length; a failed call gives an
// empty string.
std::string self_path() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
}

class Lifecycle : public ShellTest {};

// The child half of the failed-setup test. It needs a process of its own because the run is
// expected to end the process instead of returning; in an ordinary run of the suite the variable
// is unset and it skips.
TEST(LifecycleChild, FailingSetup) {
  if (!std::getenv(kFailingSetup)) GTEST_SKIP() << "only run as a child process";
  shell::Handlers handlers;
  handlers.setup = [](shell::App app) -> Status {
    // The main window exists, hidden, before the setup runs.
    if (!app.window("main")) return fail("no main window");
    // The parent test searches the child's error output for this exact text, so the two must
    // change together.
    return fail("The tray icon could not be installed");
  };
  char name[] = "child";
  char* argv[] = {name, nullptr};
  auto built = shell::build(test_config("/tmp"), handlers, 1, argv);
  ASSERT_TRUE(built.ok() && built->has_value());
  shell::run(**built);
  ADD_FAILURE() << "run returned after a failed setup";
}

// Runs this binary again with a filter that selects only the child test. A child that skipped
// would exit with 0 and one with a failed assertion with 1, so neither can pass for 101.
TEST_F(Lifecycle, FailedSetupEndsWithStatus101AndNamesTheError) {
  Child child({self_path(), "--gtest_filter=LifecycleChild.FailingSetup"}, {{kFailingSetup, "1"}});
  EXPECT_EQ(child.wait(std::chrono::seconds(60)), 101) << child.out() << child.err();
  // Tells the intended error from the other one the setup can return, "no main window".
  EXPECT_NE(child.err().find("The tray icon could not be installed"), std::string::npos)
      << child.err();
}

TEST_F(Lifecycle, ExitEndsRunWithItsStatus) {
  shell::Handlers handlers;
  handlers.setup = [](shell::App app) -> Status {
    app.spawn_blocking([app]() mutable { app.exit(7); });
    return {};
  };
  EXPECT_EQ(run_app(test_config("/tmp"), handlers), 7);
}

// A pool thread that closed a window can build the next one under its label once the wait
// for the label says it is free; before the close the wait runs out.
TEST_F(Lifecycle, AClosedWindowsLabelIsFreeOnceTheWaitSaysSo) {
  // Filled on the pool thread and compared only after the run has ended; the last entry is added
  // before the exit is asked for.
  std::vector<std::string> seen;
  shell::Handlers handlers;
  handlers.setup = [&](shell::App app) -> Status {
    app.spawn_blocking([&, app]() mutable {
      seen.push_back(app.wait_window_gone("main", std::chrono::milliseconds(100)) ? "gone"
                                                                                  : "open");
      (void)app.window("main")->close();
      seen.push_back(app.wait_window_gone("main", std::chrono::seconds(20)) ? "gone" : "open");
      // Takes the same options as the first main window, and so the same label. If building fails,
      // the error text takes the place of "built" and shows up in the failed comparison.
      auto again = app.build_window(test_config("/tmp").main_window);
      seen.push_back(again ? "built" : again.error());
      app.exit(0);
    });
    return {};
  };
  ASSERT_EQ(run_app(test_config("/tmp"), handlers), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"open", "gone", "built"}));
}

// Other origins and new windows are refused; the pages' own origin stays reachable.
TEST_F(Lifecycle, NavigationStaysOnTheEmbeddedPages) {
  // The command handler is not passed the app, so the setup leaves it here for the handler's exit
  // call.
  std::optional<shell::App> app_ref;
  std::vector<std::string> seen;
  shell::Handlers handlers;
  handlers.commands = with_probe([&](std::string_view command, std::string_view args,
                                     std::string_view label) -> Result<std::string> {
    // The page's own start-up calls are not under test.
    if (command == "stayed" || command == "arrived")
      seen.push_back(std::string(command) + " " + std::string(label) + " " + std::string(args));
    if (command == "arrived") {
      app_ref->spawn_blocking([&, app = *app_ref]() mutable { app.exit(0); });
    }
    return std::string("null");
  });
  handlers.setup = [&](shell::App app) -> Status {
    app_ref = app;
    // A refused window.open returns null, which the page reports as true. The 300 ms give the
    // foreign navigation time to take effect if it were let through; 'stayed' then reports the
    // address the page is still on, before the last line moves to another embedded page.
    when_loaded(app, "main", R"JS(
      (async () => {
        const opened = window.open('https://example.com/', '_blank');
        const same = window.open('index.html', '_blank');
        location.href = 'https://example.com/';
        await new Promise((r) => setTimeout(r, 300));
        await nativeBridge.invoke('stayed', { href: location.href, opened: opened === null,
                                             same: same === null });
        location.href = 'ruler-settings.html?x=1';
      })();
    )JS");
    // The page reached inside the origin has the bridge again.
    app.spawn_blocking([app]() mutable {
      // The first page's script ends with its document, so the new page is polled from outside,
      // for at least 10 s (500 rounds of 20 ms). The mark on window keeps it to one call per
      // document, and pathname leaves out the ?x=1.
      for (int i = 0; i < 500; ++i) {
        if (auto w = app.window("main"))
          (void)w->eval(
              "if (location.pathname === '/ruler-settings.html' && window.nativeBridge "
              "&& !window.__arrived) { window.__arrived = 1; nativeBridge.invoke("
              "'arrived', { title: document.title, lang: document.documentElement.lang "
              "}); }");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    return {};
  };
  ASSERT_EQ(run_app(test_config("/tmp"), handlers), 0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0],
            R"(stayed main {"href":"tessvane://app/index.html","opened":true,"same":true})");
  EXPECT_EQ(seen[1], R"(arrived main {"title":"(Tess)vane Pixel Ruler Settings","lang":"en"})");
}

}  // namespace
}  // namespace tess::test
