// A second launch finds the running instance on the session bus and hands its launch over.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include "shell/test_app.hpp"

namespace tess::test {
namespace {

constexpr const char* kSecondLaunch = "TESS_TEST_SECOND_LAUNCH";

std::string self_path() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
}

class SingleInstance : public ShellTest {};

// The body of the second process; skipped when the test runs by itself.
TEST(SingleInstanceChild, SecondLaunch) {
  if (!std::getenv(kSecondLaunch)) GTEST_SKIP() << "only run as the second launch";
  std::vector<std::string> args = {"quorvel-tessvane", "--tool", "region", "bad-\xff-utf8"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  bool setup_ran = false;
  shell::Handlers handlers;
  handlers.setup = [&](shell::App) -> Status {
    setup_ran = true;
    return {};
  };
  auto built = shell::build(test_config("/tmp"), handlers, int(argv.size()), argv.data());
  ASSERT_TRUE(built.ok()) << built.error();
  EXPECT_FALSE(built->has_value());
  EXPECT_FALSE(setup_ran);
  // Not even the display was opened.
  EXPECT_EQ(gdk_display_get_default(), nullptr);
  std::printf("second launch handed over\n");
}

TEST_F(SingleInstance, SecondLaunchHandsOverAndEnds) {
  TempDir workdir;
  std::mutex mutex;
  std::optional<std::vector<std::string>> got_args;
  std::string got_dir;
  bool on_ui = true;
  int child_status = -1, bad_call_status = -1;
  std::string child_out, child_err, bad_call_err;

  shell::Handlers handlers;
  handlers.second_instance = [&](shell::App app, std::vector<std::string> args, std::string dir) {
    std::lock_guard lock(mutex);
    on_ui = shell::App::on_ui_thread();
    got_args = std::move(args);
    got_dir = std::move(dir);
    (void)app;
  };
  handlers.setup = [&](shell::App app) -> Status {
    app.spawn_blocking([&, app]() mutable {
      // A call with the wrong arguments answers an error and leaves the service running.
      Child bad({"dbus-send", "--session", "--print-reply", "--dest=com.quorvel.tessvane.shelltest",
                 "/org/SingleInstance/DBus", "org.SingleInstance.DBus.ExecuteCallback",
                 "string:not-a-list"});
      bad_call_status = bad.wait().value_or(-1);
      bad_call_err = bad.err();
      Child second({self_path(), "--gtest_filter=SingleInstanceChild.SecondLaunch"},
                   {{kSecondLaunch, "1"}, {"DISPLAY", std::nullopt}}, workdir.path());
      child_status = second.wait().value_or(-1);
      child_out = second.out();
      child_err = second.err();
      wait_until([&] {
        std::lock_guard lock(mutex);
        return got_args.has_value();
      });
      app.exit(0);
    });
    return {};
  };
  ASSERT_EQ(run_app(test_config("/tmp"), handlers), 0);

  EXPECT_NE(bad_call_status, 0);
  EXPECT_NE(bad_call_err.find("InvalidArgs"), std::string::npos) << bad_call_err;
  EXPECT_EQ(child_status, 0) << child_out << child_err;
  EXPECT_NE(child_out.find("second launch handed over"), std::string::npos) << child_out;
  EXPECT_NE(child_out.find("[  PASSED  ] 1 test"), std::string::npos) << child_out;
  ASSERT_TRUE(got_args.has_value());
  // The bus carries only UTF-8: bytes that are not arrive as an empty text, no option.
  EXPECT_EQ(*got_args, (std::vector<std::string>{"quorvel-tessvane", "--tool", "region", ""}));
  EXPECT_EQ(got_dir, std::filesystem::canonical(workdir.path()).string());
  EXPECT_FALSE(on_ui);  // the service's own thread
}

}  // namespace
}  // namespace tess::test
