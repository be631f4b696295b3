// Pages whose web process goes away while their windows are still hidden. WebKit reloads a
// page that lost its process only once its view is visible, and our windows built hidden wait
// for their page: without a reload of our own, both would wait for good.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "app/command_hook_client.hpp"
#include "app/process_stats.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"

namespace tess::test {
namespace {

TEST(LostWebProcess, AWorkspaceWhosePageLostItsProcessWhileHiddenStillOpens) {
  Program p;
  StandInPrograms bin{{"pw-play", "xdg-open"}};
  auto app = p.start({"--tool", "fullscreen"}, {{"PATH", bin.path_env()}});
  // Killed as soon as it has loaded our extension: its pages are still starting, their windows
  // still hidden. (Killed before it has told WebKit who it is, it takes the program down.)
  pid_t first = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        first = web_process_of(app->pid());
        return first &&
               read_file("/proc/" + std::to_string(first) + "/maps").find("tessvane-web-process") !=
                   std::string::npos;
      },
      30s))
      << app->err();
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(wait_until([] { return hook_ready(); }, 30s)) << app->err();
  EXPECT_TRUE(wait_until([] { return page_called("preview", "set_format"); }, 30s))
      << "the workspace's page never started\n"
      << app->err();
  EXPECT_TRUE(
      wait_until([&] { return !p.visible_windows("\\(Tess\\)vane — workspace").empty(); }, 30s))
      << app->err();
  EXPECT_NE(web_process_of(app->pid()), first);
  EXPECT_NE(app->err().find("lost its web process"), std::string::npos) << app->err();
}

}  // namespace
}  // namespace tess::test
