// The bridge in a real WebKitGTK window: answers, error texts, the calling window's label,
// and what the window shows.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "harness/screen_shot.hpp"
#include "shell/test_app.hpp"

namespace tess::test {
namespace {

using nlohmann::json;

// Declared ahead of its body because the fixture's open_probe calls it. The default page is given
// here and must not be repeated at the definition.
shell::WindowOptions probe_window(const std::string& page = "index.html");

// Each test follows one pattern: the setup handler opens windows or starts scripts, the command
// handler records what the pages send, and a last command or callback ends the app. The recorded
// values are compared once run_app has returned.
class Bridge : public ShellTest {
 protected:
  void held_commands_run_only_after_release(bool at_build);
  // The probe window, running `script` once its page has loaded.
  Status open_probe(shell::App app, std::string script) {
    auto built = app.build_window(probe_window());
    // Passed on as the setup handler's own result, so a window that can't be built is reported to
    // the app as a failed setup.
    if (!built) return std::move(built).take_error();
    when_loaded(app, "probe", std::move(script));
    return {};
  }
};

// Tests change single fields of this, such as the label or the visibility. The size matters:
// WindowShowsThePageRendered reads the pixel at (300, 190), which needs nearly all of the 320 x
// 200.
shell::WindowOptions probe_window(const std::string& page) {
  shell::WindowOptions o;
  o.label = "probe";
  o.page = page;
  o.title = "probe";
  o.width = 320;
  o.height = 200;
  o.decorations = false;
  return o;
}

TEST_F(Bridge, InvokeAnswersJsonAndRejectsWithTheErrorText) {
  json report;
  std::vector<std::string> seen;  // "command|args|label", in arrival order
  // The handlers are written before the app exists, so this stays empty until setup fills it.
  // Commands that use it can rely on that, because the script calling them is started by setup.
  std::optional<shell::App> app_ref;
  bool on_ui = true;
  shell::Handlers handlers;
  handlers.commands = with_probe([&](std::string_view command, std::string_view args,
                                     std::string_view label) -> Result<std::string> {
    // Once a single call arrives on another thread, this stays false for the rest of the run.
    on_ui = on_ui && shell::App::on_ui_thread();
    // The page's own start-up calls are not under test.
    if (command == "echo")
      seen.push_back(std::string(command) + "|" + std::string(args) + "|" + std::string(label));
    if (command == "echo") return std::string(args);
    if (command == "nothing") return std::string("null");
    if (command == "settings") return std::string(R"({"language":"nl","ppi":96.5})");
    // Not JSON on purpose: the page must see a rejected promise whose text contains "malformed",
    // not a value.
    if (command == "broken") return std::string("{not json");
    if (command == "report") {
      report = json::parse(args);
      app_ref->exit(0);
      return std::string("null");
    }
    // The text given to fail is what the page's promise rejects with, as a plain string; the
    // "missing" check compares it word for word.
    return fail("Command " + std::string(command) + " not found");
  });
  handlers.setup = [&](shell::App app) -> Status {
    // The page turns each call into an object with either ok or err, so a rejection doesn't stop
    // the script, and sends the whole collection as the arguments of "report".
    app_ref = app;
    return open_probe(app, R"JS(
      (async () => {
        const out = {};
        const settle = (p) => p.then((v) => ({ ok: v }),
                                     (e) => ({ err: String(e), isString: typeof e === 'string' }));
        out.echo = await settle(nativeBridge.invoke('echo', { mode: 'region', n: 3, l: [1, 'ü'] }));
        out.noArgs = await settle(nativeBridge.invoke('echo'));
        out.nothing = await settle(nativeBridge.invoke('nothing'));
        out.settings = await settle(nativeBridge.invoke('settings', {}));
        out.missing = await settle(nativeBridge.invoke('no_such_command', { a: 1 }));
        out.broken = await settle(nativeBridge.invoke('broken'));
        out.fileUrl = nativeBridge.fileUrl('/tmp/a b/ü.png');
        out.frozen = Object.isFrozen(window.nativeBridge);
        nativeBridge.invoke('report', out);
      })();
    )JS");
  };
  ASSERT_EQ(run_app(test_config("/tmp"), handlers), 0);

  EXPECT_TRUE(on_ui);
  EXPECT_EQ(report["echo"], json::parse(R"({"ok":{"mode":"region","n":3,"l":[1,"ü"]}})"));
  // A call without arguments reaches the handler as an empty object, not as null or empty text.
  EXPECT_EQ(report["noArgs"], json::parse(R"({"ok":{}})"));
  EXPECT_EQ(report["nothing"], json::parse(R"({"ok":null})"));
  EXPECT_EQ(report["settings"], json::parse(R"({"ok":{"language":"nl","ppi":96.5}})"));
  EXPECT_EQ(report["missing"],
            json::parse(R"({"err":"Command no_such_command not found","isString":true})"));
  EXPECT_EQ(report["broken"]["isString"], true);
  EXPECT_NE(report["broken"]["err"].get<std::string>().find("malformed"), std::string::npos);
  // The page and the C++ side must encode the space and the ü of a path in the same way.
  EXPECT_EQ(report["fileUrl"], shell::file_url("/tmp/a b/ü.png"));
  EXPECT_EQ(report["frozen"], true);
  // Stops the test here if calls are lacking, since seen[0] and seen[1] would otherwise read past
  // the end.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], R"(echo|{"mode":"region","n":3,"l":[1,"ü"]}|probe)");
  EXPECT_EQ(seen[1], "echo|{}|probe");
}

// A command that holds its answer: the page's later call is answered first, and the held one
// once its gate opens on another thread. The page's painted note reaches the window's handler.
TEST_F(Bridge, AHeldAnswerWaitsForItsGateWhileLaterCallsAreServed) {
  json report;
  std::optional<shell::App> app_ref;
  // Filled by "held" and read by "free". This relies on the page calling "held" first.
  std::optional<shell::AnswerGate> gate;
  std::thread opener;
  bool painted = false;
  shell::Handlers handlers;
  handlers.commands = with_probe([&](std::string_view command, std::string_view args,
                                     std::string_view) -> Result<std::string> {
    if (command == "held") {
      // Taken inside the handler, so it belongs to the call being served. The "1" returned next
      // reaches the page only after the gate opens.
      gate = shell::hold_answer();
      return std::string("1");
    }
    if (command == "free") {
      // The thread gets its own copy of the gate and opens it away from the UI thread. It may do
      // so before "2" is returned, yet the page must still see the answer to "free" first.
      opener = std::thread([g = *gate] { g.open(); });
      return std::string("2");
    }
    if (command == "report") {
      report = json::parse(args);
      auto window = app_ref->window("probe");
      // The callback is set before the script sends the painted note, so the note can't arrive
      // unheard. The app ends in the callback, which means a note that never comes would keep the
      // run from finishing here.
      window->on_page_painted([&] {
        painted = true;
        app_ref->exit(0);
      });
      (void)window->eval("nativeBridge.painted()");
      return std::string("null");
    }
    return fail("Command " + std::string(command) + " not found");
  });
  handlers.setup = [&](shell::App app) -> Status {
    app_ref = app;
    // The order list is filled as each promise settles, not as the calls are made, so it shows the
    // order of the answers.
    return open_probe(app, R"JS(
      (async () => {
        const order = [];
        const held = nativeBridge.invoke('held').then((v) => order.push('held ' + v));
        await nativeBridge.invoke('free').then((v) => order.push('free ' + v));
        await held;
        nativeBridge.invoke('report', { order });
      })();
    )JS");
  };
  ASSERT_EQ(run_app(test_config("/tmp"), handlers), 0);
  // The thread exists only if "free" was called. It has to be joined, because destroying a
  // joinable std::thread terminates the process.
  if (opener.joinable()) opener.join();
  EXPECT_EQ(report["order"], json::parse(R"(["free 2", "held 1"])"));
  EXPECT_TRUE(painted);
}

// Each window's commands carry its own label, also when the views share one web process.
TEST_F(Bridge, CommandsNameTheCallingWindow) {
  std::vector<std::string> labels;
  std::optional<shell::App> app_ref;
  shell::Handlers handlers;
  handlers.commands = [&](std::string_view command, std::string_view,
                          std::string_view label) -> Result<std::string> {
    if (command == "hello") labels.emplace_back(label);
    // Three greetings end the run. As each page greets only once, that means three different
    // windows and not one window three times.
    if (labels.size() == 3) app_ref->exit(0);
    return std::string("null");
  };
  handlers.setup = [&](shell::App app) -> Status {
    app_ref = app;
    for (std::string label : {"one", "two"}) {
      auto o = probe_window();
      o.label = label;
      if (auto built = app.build_window(o); !built) return std::move(built).take_error();
    }
    // A second window under a label in use is refused.
    auto again = app.build_window([&] {
      auto o = probe_window();
      o.label = "one";
      return o;
    }());
    EXPECT_FALSE(again.ok());
    // The pages finish loading at unknown times, so a pool thread offers the greeting again and
    // again, up to 500 rounds with 20 ms between them, about 10 seconds. The __said mark in the
    // page makes the repeats harmless.
    app.spawn_blocking([app]() mutable {
      const std::string hello =
          "if (window.nativeBridge && !window.__said) { window.__said = 1; "
          "nativeBridge.invoke('hello'); }";
      for (int i = 0; i < 500; ++i) {
        for (auto label : {"main", "one", "two"})
          if (auto w = app.window(label)) (void)w->eval(hello);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    return {};
  };
  ASSERT_EQ(run_app(test_config("/tmp"), handlers), 0);
  // The windows greet in no fixed order, so the labels are sorted before comparing.
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{"main", "one", "two"}));
}

// Page commands held at the build, or from a later hold on, run only after the release, in
// order, with their answers.
void Bridge::held_commands_run_only_after_release(bool at_build) {
  std::vector<std::string> seen;  // "command|args"
  // Both are written by the pool thread and read in the command handler, hence atomic. When the
  // hold is part of the build, holding is true from the start.
  std::atomic<bool> holding{at_build}, released{false};
  bool early = false;
  std::optional<shell::App> app_ref;
  shell::Handlers handlers;
  handlers.commands = [&](std::string_view command, std::string_view args,
                          std::string_view label) -> Result<std::string> {
    // Only the probe window is held; commands from other windows may run at any time and must not
    // count as early.
    if (label != "probe") return std::string("null");
    if (holding && !released) early = true;
    // The page's own start-up calls are held too, but are not under test.
    if (command == "first" || command == "second" || command == "done")
      seen.push_back(std::string(command) + "|" + std::string(args));
    // The page adds 1 to this 41 and sends it back with "done", so the 42 at the end proves that a
    // held command's answer still reached the page.
    if (command == "first") return std::string("41");
    if (command == "done") app_ref->exit(0);
    return std::string("null");
  };
  handlers.setup = [&](shell::App app) -> Status {
    app_ref = app;
    auto o = probe_window();
    o.visible = false;
    o.hold_commands = at_build;
    auto built = app.build_window(o);
    if (!built) return std::move(built).take_error();
    app.spawn_blocking([app, &holding, &released, at_build]() mutable {
      // Runs `first` (when given) until `script` answers true.
      auto answered = [&](const std::string& script, const std::string& first = "") {
        // Shared with the callback because an answer can arrive after this lambda has returned,
        // when a local flag would be gone.
        auto yes = std::make_shared<std::atomic<bool>>(false);
        // Gives up after 1500 rounds of 20 ms, about 30 seconds, without reporting it. `first`
        // runs again in each round, so it must be harmless when repeated.
        for (int i = 0; i < 1500 && !*yes; ++i) {
          if (auto w = app.window("probe")) {
            if (!first.empty()) (void)w->eval(first);
            (void)w->eval_json(script, [yes](Result<std::string> r) {
              if (r && *r == "true") *yes = true;
            });
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      };
      if (!at_build) {
        // The later hold starts only once the page has loaded, so the page's start-up isn't caught
        // in the hold.
        answered("document.readyState === 'complete'");
        if (auto w = app.window("probe")) (void)w->hold_commands();
        // Answered after the hold took effect: the UI thread runs both in order.
        answered("true");
        // Set only now, because a command that ran before the hold took effect is allowed and must
        // not be taken for an early one.
        holding = true;
      }
      const std::string ask =
          "if (window.nativeBridge && !window.__asked) { window.__asked = 1; "
          "nativeBridge.invoke('first').then((n) => nativeBridge.invoke('done', { n: n + 1 })); "
          "nativeBridge.invoke('second'); }";
      // Scripts are still run and answered during the hold, which stops only the page's commands.
      // A true answer means that "first" and "second" have been sent.
      answered("window.__asked === 1", ask);
      // Long enough for the held messages to have reached the UI process.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // The flag goes up before the release: the other way round, a command could run right after
      // the release, find the flag still down and be counted as early.
      released = true;
      if (auto w = app.window("probe")) (void)w->release_commands();
    });
    return {};
  };
  ASSERT_EQ(run_app(test_config("/tmp"), handlers), 0);
  EXPECT_FALSE(early) << "a held command ran before the release";
  // "done" is sent only after the answer to "first", by which time "second" is already waiting, so
  // it comes last.
  EXPECT_EQ(seen, (std::vector<std::string>{"first|{}", "second|{}", R"(done|{"n":42})"}));
}

TEST_F(Bridge, HeldCommandsRunOnlyAfterRelease) {
  // The window is built with the hold in place, so it covers the page's commands from the very
  // first.
  held_commands_run_only_after_release(true);
}

TEST_F(Bridge, CommandsHeldLaterRunOnlyAfterRelease) {
  // The window is built without a hold, and the hold is set on the loaded page.
  held_commands_run_only_after_release(false);
}

// The page is drawn: the window's pixels under Xvfb show the colours the page paints.
TEST_F(Bridge, WindowShowsThePageRendered) {
  std::string icon_property;
  // Kept in the build folder for a look after the run.
  std::string shot = std::string(TESS_BINARY_DIR) + "/shell-window.png";
  // A picture left by an earlier run would otherwise pass the check for a screenshot.
  std::remove(shot.c_str());
  std::optional<shell::App> app_ref;
  shell::Handlers handlers;
  handlers.commands = with_probe([&](std::string_view command, std::string_view,
                                     std::string_view) -> Result<std::string> {
    if (command != "painted") return std::string("null");
    // Waiting and running outside programs would block the UI thread, which has to go on drawing
    // the window, so this is done on a pool thread.
    app_ref->spawn_blocking([&, app = *app_ref]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      auto handle = app.window("probe")->native_handle();  // a query from a pool thread
      // Without an X11 window no picture is taken, but the app still exits, and the missing file
      // is reported after the run.
      if (handle && handle->kind == shell::NativeHandle::Kind::X11) {
        std::string id = std::to_string(handle->x11_window);
        save_screen(shot, x_.display(), handle->x11_window);
        icon_property = run_capture({"xprop", "-display", x_.display(), "-id", id, "_NET_WM_ICON"});
      }
      app.exit(0);
    });
    return std::string("null");
  });
  handlers.setup = [&](shell::App app) -> Status {
    app_ref = app;
    // The page calls "painted" from the second of two nested animation frames, so a frame with the
    // new content has been through rendering before the picture is asked for.
    return open_probe(app, R"JS(
      document.body.style.margin = '0';
      document.body.innerHTML =
        '<div style="height:100px;background:#ff3a34"></div>' +
        '<div style="height:100px;background:#1f2128;color:#f1d06c;font:bold 40px sans-serif">' +
        'Tessvane</div>';
      requestAnimationFrame(() => requestAnimationFrame(() => nativeBridge.invoke('painted')));
    )JS");
  };
  ASSERT_EQ(run_app(test_config("/tmp"), handlers), 0);
  ASSERT_FALSE(read_file(shot).empty()) << "no screenshot";
  // RRGGBB of a pixel of the shot (its alpha, which follows, is always opaque).
  auto pixel = [&](int x, int y) {
    return run_capture({"convert", shot, "-format",
                        "%[hex:p{" + std::to_string(x) + "," + std::to_string(y) + "}]", "info:"})
        .substr(0, 6);
  };
  // The red block covers rows 0 to 99 and the dark one rows 100 to 199. The second point lies near
  // the lower right corner, away from the text.
  EXPECT_EQ(pixel(10, 10), "FF3A34");
  EXPECT_EQ(pixel(300, 190), "1F2128");
  // The configured 32 x 32 icon is on the window.
  EXPECT_NE(icon_property.find("Icon (32 x 32)"), std::string::npos) << "[" << icon_property << "]";
}

// The pages' own files come with their types; unknown names are missing.
TEST_F(Bridge, PagesAreServedWithTheirTypes) {
  json report;
  std::optional<shell::App> app_ref;
  shell::Handlers handlers;
  handlers.commands = with_probe([&](std::string_view command, std::string_view args,
                                     std::string_view) -> Result<std::string> {
    if (command == "report") {
      report = json::parse(args);
      app_ref->exit(0);
    }
    return std::string("null");
  });
  handlers.setup = [&](shell::App app) -> Status {
    app_ref = app;
    // Runs in the main window, so the relative names resolve against that page's address. Each
    // entry joins status and content type into one string, such as "200 text/css; charset=utf-8".
    when_loaded(app, "main", R"JS(
      (async () => {
        const out = {};
        for (const name of ['index.html', 'main.js', 'main.css', 'overlay.html?mode=color',
                            'nope.html', '../index.html']) {
          const r = await fetch(name);
          out[name] = r.status + ' ' + (r.headers.get('content-type') || '');
        }
        out.origin = location.origin;
        nativeBridge.invoke('report', out);
      })();
    )JS");
    return {};
  };
  ASSERT_EQ(run_app(test_config("/tmp"), handlers), 0);
  EXPECT_EQ(report["index.html"], "200 text/html; charset=utf-8");
  EXPECT_EQ(report["main.js"], "200 text/javascript; charset=utf-8");
  EXPECT_EQ(report["main.css"], "200 text/css; charset=utf-8");
  // The query is not part of the file's name: overlay.html is found with it attached.
  EXPECT_EQ(report["overlay.html?mode=color"], "200 text/html; charset=utf-8");
  // Only the status is compared, so the content type of a missing page is left open.
  EXPECT_EQ(report["nope.html"].get<std::string>().substr(0, 3), "404");
  // ".." stays inside the origin: it names the same page.
  EXPECT_EQ(report["../index.html"], "200 text/html; charset=utf-8");
}

}  // namespace
}  // namespace tess::test
