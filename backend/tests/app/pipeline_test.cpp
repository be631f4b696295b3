// The capture pipeline in the real program: full screen to the preview, the overlay and its
// region, the checks of a chosen region, one overlay at a time.
#include <gtest/gtest.h>

#include <thread>

#include "app/command_hook_client.hpp"
#include "app/overlay_screen.hpp"
#include "app/timing_screens.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "linux/x11_test_screen.hpp"

namespace tess::test {
namespace {

using nlohmann::json;

const char* kPreviewTitle = "\\(Tess\\)vane — workspace";

// Pixels of the test pattern that differ from `rgba` read as a w x h picture at (x0, y0).
std::size_t pattern_misses(const std::string& rgba, int x0, int y0, int w, int h) {
  if (rgba.size() != std::size_t(w) * h * 4) return std::size_t(w) * h;
  std::size_t bad = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t rgb[3];
      pattern_rgb(x0 + x, y0 + y, rgb);
      auto* p = reinterpret_cast<const std::uint8_t*>(rgba.data()) + (std::size_t(y) * w + x) * 4;
      if (p[0] != rgb[0] || p[1] != rgb[1] || p[2] != rgb[2] || p[3] != 255) ++bad;
    }
  return bad;
}

std::string frames(const Program& p) {
  return p.cache_dir() + "/frames";
}

json settings_of(const Program& p) {
  return json::parse(read_file(p.settings_file()));
}

// Calls `method1` and then `method2` of the hook on one bus connection without waiting in
// between, so that the program serves the second call the moment the first has answered;
// both answers.
std::pair<PageAnswer, PageAnswer> call_back_to_back(const char* method1, GVariant* params1,
                                                    const char* method2, GVariant* params2) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GDBusConnection* bus = connect_bus();
  std::optional<PageAnswer> first;
  auto answer_of = [](GVariant* reply, GError* error) {
    PageAnswer a;
    if (reply) {
      const char* text = nullptr;
      g_variant_get(reply, "(&s)", &text);
      a = {true, text};
      g_variant_unref(reply);
    } else {
      g_dbus_error_strip_remote_error(error);
      a = {false, error->message};
      g_error_free(error);
    }
    return a;
  };
  struct Pending {
    std::optional<PageAnswer>* slot;
    decltype(answer_of)* convert;
  } pending{&first, &answer_of};
  g_dbus_connection_call(
      bus, testhook::kBusName, testhook::kObjectPath, testhook::kInterface, method1, params1,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 60000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        *p->slot = (*p->convert)(reply, error);
      },
      &pending);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, testhook::kBusName, testhook::kObjectPath, testhook::kInterface, method2, params2,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, &error);
  PageAnswer second = answer_of(reply, error);
  while (!first) g_main_context_iteration(context, TRUE);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return {*first, second};
}

GVariant* invoke_params(const std::string& label, const std::string& command, const json& args) {
  return g_variant_new("(sss)", label.c_str(), command.c_str(), args.dump().c_str());
}

std::pair<PageAnswer, PageAnswer> invoke_back_to_back(const std::string& label1,
                                                      const std::string& command1,
                                                      const json& args1, const std::string& label2,
                                                      const std::string& command2,
                                                      const json& args2) {
  return call_back_to_back("Invoke", invoke_params(label1, command1, args1), "Invoke",
                           invoke_params(label2, command2, args2));
}

TEST(Pipeline, FullscreenCachesTheScreenPlaysTheSoundAndOpensThePreview) {
  Program p;
  TestScreen screen;
  screen.show_pattern();
  StandInPrograms bin({"pw-play"});
  auto app = p.start({"--tool", "fullscreen"}, {{"PATH", bin.path_env()}});
  ASSERT_TRUE(wait_until([&] { return !p.visible_windows(kPreviewTitle).empty(); }, 40s))
      << app->err();
  EXPECT_EQ(p.visible_windows(kPreviewTitle), std::vector<std::string>{"1120x760"});
  EXPECT_FALSE(p.main_window_visible());

  auto pngs = files_starting(frames(p), "preview-");
  ASSERT_EQ(pngs.size(), 1u);
  EXPECT_EQ(read_file(pngs[0]).substr(0, 8), "\x89PNG\r\n\x1a\n");
  Decoded d = decode_with_imagemagick(pngs[0]);
  EXPECT_EQ(d.size, "1920x1080");
  EXPECT_EQ(pattern_misses(d.rgba, 0, 0, 1920, 1080), 0u);
  EXPECT_TRUE(files_starting(frames(p), "capture-").empty());  // no overlay on this path

  const std::string wav = p.cache_dir() + "/sounds/tessvane-shutter.wav";
  EXPECT_EQ(bin.calls("pw-play"), std::vector<std::string>{wav});
  EXPECT_EQ(read_file(wav).substr(0, 4), "RIFF");
}

TEST(Pipeline, TwoClicksInTheOverlayCropTheScreenIntoThePreview) {
  Program p;
  TestScreen screen;
  screen.show_pattern();
  StandInPrograms bin({"pw-play"});
  auto app = p.start({"--tool", "region"}, {{"PATH", bin.path_env()}});
  ASSERT_TRUE(overlay_shown(p)) << app->err();
  keep_screenshot("overlay-ready");
  ASSERT_EQ(files_starting(frames(p), "capture-").size(), 1u);

  click(100, 120);
  click(301, 271);
  ASSERT_TRUE(wait_until([&] { return !p.visible_windows(kPreviewTitle).empty(); }, 30s))
      << app->err();
  EXPECT_TRUE(wait_until([&] { return p.visible_windows(kOverlayTitle).empty(); }, 10s));

  auto pngs = files_starting(frames(p), "preview-");
  ASSERT_EQ(pngs.size(), 1u);
  Decoded d = decode_with_imagemagick(pngs[0]);
  EXPECT_EQ(d.size, "201x151");
  EXPECT_EQ(pattern_misses(d.rgba, 100, 120, 201, 151), 0u);
  json s = settings_of(p);
  EXPECT_EQ(s["selection_width"], 201);
  EXPECT_EQ(s["selection_height"], 151);
  EXPECT_EQ(bin.calls("pw-play").size(), 1u);
}

TEST(Pipeline, ARegionBeyondTheEdgeKeepsTheOverlayOpen) {
  Program p;
  TestScreen screen;
  screen.show_pattern();
  StandInPrograms bin({"pw-play"});
  auto app = p.start({"--tool", "region"}, {{"PATH", bin.path_env()}});
  ASSERT_TRUE(overlay_shown(p)) << app->err();
  // Both clicks on the last pixel: the page sends 2 x 2 at (1919, 1079), one past each edge.
  click(1919, 1079);
  click(1919, 1079);
  std::this_thread::sleep_for(1500ms);
  keep_screenshot("overlay-outside");
  EXPECT_EQ(p.visible_windows(kOverlayTitle), std::vector<std::string>{"1920x1080"});
  EXPECT_TRUE(p.visible_windows(kPreviewTitle).empty());
  EXPECT_TRUE(files_starting(frames(p), "preview-").empty());
  EXPECT_EQ(settings_of(p)["selection_width"], 440);
  EXPECT_TRUE(bin.calls("pw-play").empty());
}

TEST(Pipeline, CompleteRegionChecksBeforeAndAfterACapture) {
  Program p;
  TestScreen screen;
  screen.show_pattern();
  StandInPrograms bin({"pw-play"});
  std::filesystem::create_directories(frames(p));
  WarmUpWatch warm_up(frames(p));
  auto app = p.start({"--minimized"}, {{"PATH", bin.path_env()}});
  ASSERT_TRUE(wait_until(hook_ready, 30s)) << app->err();

  auto region = [](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    return json{{"rect", {{"x", x}, {"y", y}, {"width", w}, {"height", h}}}};
  };
  struct Case {
    json args;
    const char* answer;
  };
  const Case before[] = {
      {region(0, 0, 1, 200), "The selection is too small"},  // checked before any state
      {region(0, 0, 200, 1), "The selection is too small"},
      {region(0, 0, 2, 2), "No active capture"},
  };
  for (const auto& c : before) {
    PageAnswer a = invoke("complete_region", c.args, "capture");
    EXPECT_FALSE(a.ok) << c.args;
    EXPECT_EQ(a.text, c.answer) << c.args;
  }
  EXPECT_EQ(invoke("get_capture", json::object(), "capture").text, "No active capture");

  // The start's warm-up writes frozen screens of its own; only the tool's one must stay.
  ASSERT_TRUE(wait_until([&] { return warm_up.over(); }, 60s)) << app->err();
  auto second = p.start({"--tool", "color"}, {{"PATH", bin.path_env()}});
  EXPECT_EQ(second->wait(20s), 0);
  ASSERT_TRUE(overlay_shown(p)) << app->err();
  PageAnswer payload = invoke("get_capture", json::object(), "capture");
  ASSERT_TRUE(payload.ok) << payload.text;
  json got = payload.json();
  auto bmps = files_starting(frames(p), "capture-");
  ASSERT_EQ(bmps.size(), 1u);
  EXPECT_EQ(got.dump(), json({{"imagePath", bmps[0]},
                              {"width", 1920},
                              {"height", 1080},
                              {"screenX", 0},
                              {"screenY", 0},
                              {"selectionWidth", 440},
                              {"selectionHeight", 440},
                              {"language", "en"}})
                            .dump());

  const Case after[] = {
      {region(1919, 0, 2, 2), "The selection falls outside the display"},
      {region(0, 1079, 2, 2), "The selection falls outside the display"},
      {region(4294967295u, 0, 2, 2), "The selection falls outside the display"},  // no wrap
      {region(0, 0, 1921, 2), "The selection falls outside the display"},
      {region(0, 0, 1, 2), "The selection is too small"},
  };
  for (const auto& c : after) {
    PageAnswer a = invoke("complete_region", c.args, "capture");
    EXPECT_FALSE(a.ok) << c.args;
    EXPECT_EQ(a.text, c.answer) << c.args;
  }
  EXPECT_TRUE(files_starting(frames(p), "preview-").empty());
  EXPECT_TRUE(bin.calls("pw-play").empty());

  // Ending exactly on both far edges is inside.
  PageAnswer done = invoke("complete_region", region(1918, 1078, 2, 2), "capture");
  ASSERT_TRUE(done.ok) << done.text;
  EXPECT_EQ(done.text, "null");
  EXPECT_EQ(bin.calls("pw-play").size(), 1u);  // played before the answer
  ASSERT_TRUE(wait_until([&] { return !p.visible_windows(kPreviewTitle).empty(); }, 30s));
  EXPECT_TRUE(wait_until([&] { return p.visible_windows(kOverlayTitle).empty(); }, 10s));
  auto pngs = files_starting(frames(p), "preview-");
  ASSERT_EQ(pngs.size(), 1u);
  Decoded d = decode_with_imagemagick(pngs[0]);
  EXPECT_EQ(d.size, "2x2");
  EXPECT_EQ(pattern_misses(d.rgba, 1918, 1078, 2, 2), 0u);

  // The capture outlives its overlay and the overlay gets the size back.
  PageAnswer again = invoke("get_capture", json::object(), "capture");
  ASSERT_TRUE(again.ok) << again.text;
  EXPECT_EQ(again.json()["selectionWidth"], 2);
  EXPECT_EQ(again.json()["selectionHeight"], 2);
  EXPECT_EQ(settings_of(p)["selection_width"], 2);
}

TEST(Pipeline, TheOverlayCoversTheMonitorUnderThePointer) {
  XServer wide(2880, 1080);
  Program p;  // its own Xvfb is not used here
  ScopedEnv display("DISPLAY", wide.display());
  TestScreen screen;
  screen.add_monitor("LEFT", 0, 0, 1280, 1024);
  screen.add_monitor("RIGHT", 1280, 0, 1600, 900);
  struct Case {
    int px, py;
    const char* place;
  } cases[] = {{2000, 400, "1280,0 1600x900"}, {300, 900, "0,0 1280x1024"}};
  auto app = p.start({"--minimized"}, {{"DISPLAY", wide.display()}});
  ASSERT_TRUE(wait_until(hook_ready, 30s)) << app->err();
  for (const auto& c : cases) {
    ASSERT_TRUE(move_pointer(c.px, c.py));
    ASSERT_TRUE(invoke("start_tool", {{"mode", "region"}}, "main").ok);
    EXPECT_TRUE(wait_until(
        [&] { return window_places(kOverlayTitle) == std::vector<std::string>{c.place}; }, 30s))
        << c.place << " saw " << testing::PrintToString(window_places(kOverlayTitle)) << app->err();
  }
}

TEST(Pipeline, QuickTriggersLeaveOneOverlay) {
  Program p;
  TestScreen screen;
  screen.show_pattern();
  auto app = p.start({"--minimized"});
  ASSERT_TRUE(wait_until(hook_ready, 30s)) << app->err();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(invoke("start_tool", {{"mode", "variable"}}, "main").ok);
  // While the runs replace each other there may be none for a moment, never two.
  for (int i = 0; i < 30; ++i) {
    EXPECT_LE(p.visible_windows(kOverlayTitle).size(), 1u);
    std::this_thread::sleep_for(100ms);
  }
  const bool shown = overlay_shown(p);
  keep_screenshot("quick-triggers");
  ASSERT_TRUE(shown) << app->err();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(p.visible_windows(kOverlayTitle).size(), 1u);
  EXPECT_EQ(app->err().find("Tessvane: "), std::string::npos) << app->err();
  // The frozen screens that were replaced are gone: one file for one overlay.
  EXPECT_EQ(files_starting(frames(p), "capture-").size(), 1u);
}

// A tool started while the UI thread is busy (a slow or loaded machine) still captures none
// of the program's windows: the capture waits until the workspace it hides is off the screen.
TEST(Pipeline, AToolStartedWhileTheInterfaceIsBusyCapturesNoneOfOurWindows) {
  Program p;
  TestScreen screen;
  screen.show_pattern();
  StandInPrograms bin({"pw-play"});
  auto app = p.start({"--tool", "fullscreen"}, {{"PATH", bin.path_env()}});
  ASSERT_TRUE(wait_until([&] { return !p.visible_windows(kPreviewTitle).empty(); }, 40s))
      << app->err();
  const auto first = files_starting(frames(p), "preview-");
  ASSERT_EQ(first.size(), 1u);
  // The UI thread stalls right after it has started the run, longer than the run's wait.
  auto [started, stalled] =
      call_back_to_back("Invoke", invoke_params("main", "start_tool", {{"mode", "full"}}), "Stall",
                        g_variant_new("(u)", 600u));
  ASSERT_TRUE(started.ok) << started.text;
  ASSERT_TRUE(stalled.ok) << stalled.text;
  std::string second;
  ASSERT_TRUE(wait_until(
      [&] {
        auto now = files_starting(frames(p), "preview-");
        if (now.size() == 1 && now != first) second = now.front();
        return !second.empty() && !p.visible_windows(kPreviewTitle).empty();
      },
      40s))
      << app->err();
  Decoded d = decode_with_imagemagick(second);
  EXPECT_EQ(pattern_misses(d.rgba, 0, 0, 1920, 1080), 0u) << "the capture holds our window";
}

// The overlay of a completed region closes a moment after the answer, and its workspace
// opens; a region started in that moment builds its own overlay under the same label, which
// must survive, over a frozen screen with none of our windows in it.
TEST(Pipeline, ARegionStartedRightAfterACompletedOneKeepsItsOverlay) {
  Program p;
  TestScreen screen;
  screen.show_pattern();
  StandInPrograms bin({"pw-play"});
  const std::map<std::string, std::optional<std::string>> env = {{"PATH", bin.path_env()}};
  auto app = p.start({"--tool", "region"}, env);
  ASSERT_TRUE(overlay_shown(p)) << app->err();
  const json rect = {{"rect", {{"x", 100}, {"y", 100}, {"width", 50}, {"height", 40}}}};
  for (int round = 0; round < 4; ++round) {
    const auto frozen_before = files_starting(frames(p), "capture-");
    // The main page's start_tool served the moment complete_region answered; a launch in the
    // later rounds.
    if (round % 2 == 0) {
      auto [done, started] = invoke_back_to_back("capture", "complete_region", rect, "main",
                                                 "start_tool", {{"mode", "region"}});
      ASSERT_TRUE(done.ok) << done.text;
      ASSERT_TRUE(started.ok) << started.text;
    } else {
      PageAnswer done = invoke("complete_region", rect, "capture");
      ASSERT_TRUE(done.ok) << done.text;
      auto next = p.start({"--tool", "region"}, env);
      EXPECT_EQ(next->wait(20s), 0);
    }
    // Either the new overlay shows over its own frozen screen or its run fails.
    auto frozen = [&] {
      auto now = files_starting(frames(p), "capture-");
      return now.size() == 1 && now != frozen_before ? now.front() : std::string();
    };
    ASSERT_TRUE(wait_until(
        [&] {
          return app->err().find("Tessvane: ") != std::string::npos ||
                 (!frozen().empty() &&
                  p.visible_windows(kOverlayTitle) == std::vector<std::string>{"1920x1080"});
        },
        60s))
        << "round " << round << app->err();
    ASSERT_EQ(app->err().find("Tessvane: "), std::string::npos) << "round " << round << app->err();
    EXPECT_FALSE(p.main_window_visible()) << "round " << round;
    Decoded d = decode_with_imagemagick(frozen());
    EXPECT_EQ(pattern_misses(d.rgba, 0, 0, 1920, 1080), 0u) << "round " << round;
    PageAnswer payload = invoke("get_capture", json::object(), "capture");
    ASSERT_TRUE(payload.ok) << payload.text;
    EXPECT_EQ(payload.json()["imagePath"], frozen()) << "round " << round;
  }
}

TEST(Pipeline, StartRemovesFramesOfEarlierRuns) {
  Program p;
  std::filesystem::create_directories(frames(p));
  for (const char* name : {"capture-1-2.bmp", "preview-1-3.png", "notes.txt"})
    write_file(frames(p) + "/" + name, "old");
  auto app = p.start({"--minimized"});
  ASSERT_TRUE(wait_until(hook_ready, 30s)) << app->err();
  EXPECT_EQ(files_starting(frames(p), ""), std::vector<std::string>{frames(p) + "/notes.txt"});
}

}  // namespace
}  // namespace tess::test
