// The ruler and its settings card in the real program: how they open, where the card goes,
// and what resize_ruler stores and does to an open ruler.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "app/command_hook_client.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"

namespace tess::test {
namespace {

using nlohmann::json;

const char* kRuler = "\\(Tess\\)vane Pixel Ruler";
const char* kCard = "\\(Tess\\)vane Pixel Ruler Settings";

json settings_of(const Program& p) {
  return json::parse(read_file(p.settings_file()));
}

// A search that another window's vanishing cut short is read again: an empty id would set
// xwininfo waiting for a click on a window.
std::string window_id(const char* title) {
  std::string id = search_visible_windows(std::string("^") + title + "$");
  return id.substr(0, id.find('\n'));
}

TEST(Ruler, ToolRulerOpensItWithTheStoredSizeTransparentAndOnTop) {
  struct Case {
    bool horizontal;
    const char* size;
  } cases[] = {{true, "820x64"}, {false, "64x820"}};
  for (const auto& c : cases) {
    Program p;
    mkdir(p.config_dir().c_str(), 0700);
    std::string file = default_settings_file();
    if (!c.horizontal)
      file.replace(file.find("\"ruler_horizontal\": true"), 24, "\"ruler_horizontal\": false");
    write_file(p.settings_file(), file);
    auto app = p.start({"--tool", "ruler"});
    // One wait for the whole state: a window list read while other windows come and go can
    // come back empty once.
    std::vector<std::string> shown;
    EXPECT_TRUE(wait_until(
        [&] { return (shown = p.visible_windows(kRuler)) == std::vector<std::string>{c.size}; },
        30s))
        << testing::PrintToString(shown) << app->err();
    EXPECT_FALSE(p.main_window_visible());
    const std::string id = window_id(kRuler);
    ASSERT_FALSE(id.empty()) << "the ruler is not visible";
    // A 32-bit visual is what lets the desktop show through.
    EXPECT_NE(run_capture({"xwininfo", "-id", id}).find("Depth: 32"), std::string::npos);
    std::string state = run_capture({"xprop", "-id", id, "_NET_WM_STATE"});
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
    // Nothing was captured for the ruler.
    EXPECT_FALSE(std::filesystem::exists(p.cache_dir() + "/frames"));
  }
}

TEST(Ruler, ResizeRulerLimitsStoresAndResizesTheOpenRuler) {
  Program p;
  auto app = p.start({"--tool", "ruler"});
  ASSERT_TRUE(wait_until(hook_ready, 30s)) << app->err();
  ASSERT_TRUE(wait_until([&] { return !p.visible_windows(kRuler).empty(); }, 30s)) << app->err();

  auto shape = [](bool horizontal, std::uint32_t length, std::uint32_t thickness, double ppi,
                  const char* top, const char* bottom) {
    return json{{"horizontal", horizontal}, {"length", length},
                {"thickness", thickness},   {"ppi", ppi},
                {"topUnit", top},           {"bottomUnit", bottom}};
  };
  struct Case {
    json args;
    std::uint32_t length, thickness;
    double ppi;
    const char* window;
  } cases[] = {
      {shape(true, 100, 500, 1000, "px", "cm"), 240, 240, 400.0, "240x240"},
      {shape(true, 2401, 44, 40, "cm", "cm"), 2400, 44, 40.0, "2400x44"},
      {shape(false, 820, 64, 96, "px", "px"), 820, 64, 96.0, "64x820"},
  };
  for (const auto& c : cases) {
    PageAnswer a = invoke("resize_ruler", c.args, "ruler-settings");
    ASSERT_TRUE(a.ok) << c.args << ": " << a.text;
    json answered = a.json();
    EXPECT_EQ(answered, settings_of(p)) << c.args;
    EXPECT_EQ(answered["ruler_length"], c.length);
    EXPECT_EQ(answered["ruler_thickness"], c.thickness);
    EXPECT_EQ(answered["ruler_ppi"], c.ppi);
    EXPECT_EQ(answered["ruler_horizontal"], c.args["horizontal"]);
    EXPECT_EQ(answered["ruler_top_unit"], c.args["topUnit"]);
    EXPECT_TRUE(wait_until(
        [&] { return p.visible_windows(kRuler) == std::vector<std::string>{c.window}; }, 10s))
        << c.window << " saw " << testing::PrintToString(p.visible_windows(kRuler));
  }

  const std::string before = read_file(p.settings_file());
  for (auto [top, bottom] : {std::pair{"PX", "px"}, {"px", "cms"}, {"", "cm"}, {"cm", "in"}}) {
    PageAnswer a = invoke("resize_ruler", shape(true, 900, 70, 100, top, bottom), "ruler-settings");
    EXPECT_FALSE(a.ok) << top << "/" << bottom;
    EXPECT_EQ(a.text, "Choose pixels or centimeters for each ruler edge");
  }
  EXPECT_EQ(read_file(p.settings_file()), before);
  EXPECT_EQ(p.visible_windows(kRuler), std::vector<std::string>{"64x820"});
}

TEST(Ruler, TheSettingsCardGoesBesideTheClickAndStaysOnTheMonitor) {
  Program p;
  auto app = p.start({"--minimized"});
  ASSERT_TRUE(wait_until(hook_ready, 30s)) << app->err();

  // No ruler yet: the command answers null, the task reports on standard error.
  EXPECT_EQ(invoke("show_ruler_settings", {{"x", 5}, {"y", 5}}, "ruler").text, "null");
  EXPECT_TRUE(wait_until(
      [&] {
        return app->err().find("Tessvane Pixel Ruler settings: Ruler is missing\n") !=
               std::string::npos;
      },
      10s))
      << app->err();
  EXPECT_TRUE(window_places(kCard).empty());

  EXPECT_EQ(invoke("show_ruler", json::object(), "main").text, "null");
  ASSERT_TRUE(wait_until([&] { return !window_places(kRuler).empty(); }, 30s)) << app->err();
  // Centred on the 1920 x 1080 screen.
  EXPECT_EQ(window_places(kRuler), std::vector<std::string>{"550,508 820x64"});

  struct Case {
    double x, y;
    const char* place;
  } cases[] = {
      {10.25, 20.5, "572,541 330x436"},  // 10.25 -> 10, 20.5 -> 21, then 12 more
      {1300, 10, "1590,530 330x436"},    // the right edge holds it
      {10, 600, "572,644 330x436"},      // the bottom edge holds it
      {-600, -600, "0,0 330x436"},       // so do the left and top edges
  };
  for (const auto& c : cases) {
    EXPECT_EQ(invoke("show_ruler_settings", {{"x", c.x}, {"y", c.y}}, "ruler").text, "null");
    EXPECT_TRUE(
        wait_until([&] { return window_places(kCard) == std::vector<std::string>{c.place}; }, 20s))
        << c.place << " saw " << testing::PrintToString(window_places(kCard));
  }
  // Showing the ruler again raises the one that is open.
  EXPECT_EQ(invoke("show_ruler", json::object(), "main").text, "null");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(window_places(kRuler), std::vector<std::string>{"550,508 820x64"});
}

}  // namespace
}  // namespace tess::test
