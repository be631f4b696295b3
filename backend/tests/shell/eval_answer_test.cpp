// A script sent to a window is answered, also when the window closes before the script reaches
// its page: a caller waiting for the answer would otherwise wait for good.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "shell/test_app.hpp"

namespace tess::test {
namespace {

using namespace std::chrono_literals;

class EvalAnswer : public ShellTest {};

TEST_F(EvalAnswer, AWindowClosedBeforeTheScriptRanStillAnswers) {
  constexpr int kWindows = 5;
  std::atomic<int> asked{0}, answered{0}, refused{0};
  shell::Handlers handlers;
  handlers.setup = [&](shell::App app) -> Status {
    app.spawn_blocking([&, app]() mutable {
      shell::WindowOptions o;
      o.label = "probe";
      o.page = "index.html";
      o.visible = false;
      for (int i = 0; i < kWindows; ++i) {
        auto w = app.build_window(o);
        if (!w) continue;
        (void)w->close();
        // Queued behind the close, as a pool thread's call is.
        ++asked;
        auto sent = w->eval_json("1 + 1", [&](Result<std::string> r) {
          ++answered;
          if (!r) ++refused;
        });
        if (!sent) {
          ++answered;
          ++refused;
        }
        (void)app.wait_window_gone("probe", 10s);
      }
      wait_until([&] { return answered.load() >= asked.load(); }, 10s);
      app.exit(0);
    });
    return {};
  };
  ASSERT_EQ(run_app(test_config("/tmp"), handlers, 120s), 0);
  EXPECT_EQ(asked.load(), kWindows);
  EXPECT_EQ(answered.load(), asked.load());
  EXPECT_EQ(refused.load(), answered.load()) << "a closed window ran the script";
}

}  // namespace
}  // namespace tess::test
