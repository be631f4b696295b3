// A real shell application under a private Xvfb and session bus, for the shell's tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.hpp"
#include "shell/shell.hpp"

namespace tess::test {

// Runs a complete shell application inside one test and stops it if it hangs. The fixture first
// prepares a display, a bus and environment variables; run_app then builds the application from a
// configuration and handlers, and blocks in its main loop until something calls exit. Page tests
// wrap their command handler with with_probe and call when_loaded from a handler: the two meet in
// one atomic flag, which the page's first command sets and the polling loop reads.
inline shell::Config test_config(const std::string& file_scope) {
  shell::Config config;
  config.app_id = "com.quorvel.tessvane.shelltest";
  config.display_name = "(Tess)vane";
  config.version = "2.0.29";
  config.main_window.label = "main";
  config.main_window.page = "index.html";
  config.main_window.title = "(Tess)vane";
  config.main_window.width = 460;
  config.main_window.height = 700;
  config.main_window.decorations = false;
  config.main_window.centered = true;
  config.window_icon.width = config.window_icon.height = 32;
  // Four bytes a pixel, so 32 * 32 * 4 = 4096 bytes of 0xff: an opaque white square.
  config.window_icon.rgba.assign(32 * 32 * 4, 0xff);
  config.file_scope = file_scope;
  config.drag_labels = {"main", "probe"};
  return config;
}

class ShellTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the runtime folder exists before its path is read
  // here.
  ShellTest()
      : runtime_env_("XDG_RUNTIME_DIR", runtime_.path()),
        backend_env_("GDK_BACKEND", "x11"),
        dmabuf_env_("WEBKIT_DISABLE_DMABUF_RENDERER", "1") {}

  // Builds and runs the application until it exits, or fails the test after `limit`.
  int run_app(shell::Config config, shell::Handlers handlers,
              std::chrono::seconds limit = std::chrono::seconds(60),
              std::vector<std::string> args = {"shell-test"}) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // The closing null is not counted: the default arguments give a count of 1 and an array of two
    // pointers.
    argv.push_back(nullptr);
    auto built =
        shell::build(std::move(config), std::move(handlers), int(args.size()), argv.data());
    // Two layers: the outer one holds a build error, the inner one is empty when another instance
    // took the launch.
    if (!built) {
      ADD_FAILURE() << "build failed: " << built.error();
      return -1;
    }
    if (!*built) {
      ADD_FAILURE() << "another instance owns the bus name";
      return -1;
    }
    shell::App app = **built;
    std::atomic<bool> done{false};
    // The main loop blocks this thread, so a second one keeps the time limit; its exit(99) makes
    // run return.
    std::thread watchdog([&] {
      if (!wait_until([&] { return done.load(); }, limit)) {
        ADD_FAILURE() << "the application did not finish in time";
        app.exit(99);
      }
    });
    int status = shell::run(app);
    // Set before the join, or the watchdog would sit out its whole limit. The join must come
    // before the return because the thread uses locals by reference.
    done = true;
    watchdog.join();
    return status;
  }

  // Evaluates `script` once in the window's loaded page, asking from a pool thread until the
  // page reports "probe_started" through the bridge (see with_probe).
  void when_loaded(shell::App app, const std::string& label, std::string script) {
    probe_started_ = false;
    app.spawn_blocking([this, app, label, script]() mutable {
      // The mark on the page's window object makes repeated evaluations harmless: only the first
      // one on a complete page runs the script.
      std::string guarded =
          "if (window.nativeBridge && document.readyState === 'complete' && !window.__tessProbe) "
          "{ window.__tessProbe = true; nativeBridge.invoke('probe_started'); " +
          script + " }";
      // At most 1000 tries with 20 ms between them, about 20 seconds; a vanished window ends it
      // sooner.
      for (int i = 0; i < 1000 && !probe_started_; ++i) {
        auto window = app.window(label);
        if (!window || !window->eval(guarded)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }

  shell::CommandHandler with_probe(shell::CommandHandler inner) {
    return [this, inner](std::string_view command, std::string_view args,
                         std::string_view label) -> Result<std::string> {
      if (command == "probe_started") {
        probe_started_ = true;
        return std::string("null");
      }
      return inner(command, args, label);
    };
  }

  std::atomic<bool> probe_started_{false};

  TempDir runtime_;
  XServer x_;
  SessionBus bus_;
  ScopedEnv runtime_env_, backend_env_, dmabuf_env_;
};

}  // namespace tess::test
