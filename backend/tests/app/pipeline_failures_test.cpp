// How the capture pipeline fails in the real program: a tool run that can't finish brings the
// main window back and says why on standard error; a region whose size can't be stored keeps
// its overlay open and working.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "app/command_hook_client.hpp"
#include "app/overlay_screen.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "linux/x11_test_screen.hpp"

namespace tess::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const char* kPreviewTitle = "\\(Tess\\)vane — workspace";

// The lines of `text` that start with `prefix`.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

TEST(PipelineFailures, AFailedToolRunSaysWhyAndBringsTheMainWindowBack) {
  Program p;
  TestScreen screen;
  screen.show_pattern();
  // The folder for captured frames can't be made: a file holds its name.
  fs::create_directories(p.cache_dir());
  write_file(p.cache_dir() + "/frames", "not a folder");
  StandInPrograms bin({"pw-play"});
  auto app = p.start({"--tool", "fullscreen"}, {{"PATH", bin.path_env()}});
  ASSERT_TRUE(wait_until([&] { return !lines_starting(app->err(), "Tessvane: ").empty(); }, 40s))
      << app->err();
  auto said = lines_starting(app->err(), "Tessvane: ");
  ASSERT_EQ(said.size(), 1u) << app->err();
  // The system's own words for why the folder could not be made.
  EXPECT_EQ(said[0], "Tessvane: " + std::error_code(ENOTDIR, std::generic_category()).message());
  EXPECT_TRUE(wait_until([&] { return p.main_window_visible(); }, 20s)) << app->err();
  EXPECT_TRUE(p.visible_windows(kPreviewTitle).empty());
  EXPECT_TRUE(app->running());
  EXPECT_TRUE(bin.calls("pw-play").empty());  // nothing was captured
  EXPECT_EQ(read_file(p.cache_dir() + "/frames"), "not a folder");
}

TEST(PipelineFailures, ARegionWhoseSizeCantBeStoredKeepsTheOverlayOpen) {
  Program p;
  TestScreen screen;
  screen.show_pattern();
  StandInPrograms bin({"pw-play"});
  auto app = p.start({"--minimized"}, {{"PATH", bin.path_env()}});
  ASSERT_TRUE(wait_until(hook_ready, 30s)) << app->err();
  const std::string stored = read_file(p.settings_file());
  ASSERT_TRUE(invoke("start_tool", {{"mode", "variable"}}, "main").ok);
  ASSERT_TRUE(overlay_shown(p)) << app->err();

  // A folder where the settings file goes: root writes anywhere, but never a file over it.
  fs::remove(p.settings_file());
  fs::create_directory(p.settings_file());
  click(100, 120);
  click(150, 160);
  std::string toast;
  ASSERT_TRUE(wait_until(
      [&] {
        auto shown = evaluate("capture",
                              "(() => { const t = document.querySelector('#toast');"
                              " return t.classList.contains('visible') ? t.textContent : ''; })()");
        return shown.ok && (toast = json::parse(shown.text).get<std::string>()) != "";
      },
      30s))
      << app->err();
  // The write error is what the page shows.
  EXPECT_NE(toast.find(std::error_code(EISDIR, std::generic_category()).message()),
            std::string::npos)
      << toast;

  // The preview, its file and the sound are done; the overlay is still up, and the workspace
  // that drew the preview under it is not left shown.
  EXPECT_TRUE(p.visible_windows(kPreviewTitle).empty());
  PageAnswer preview = invoke("get_preview");
  ASSERT_TRUE(preview.ok) << preview.text;
  EXPECT_EQ(preview.json()["width"], 50);
  EXPECT_EQ(preview.json()["height"], 40);
  EXPECT_EQ(files_starting(p.cache_dir() + "/frames", "preview-").size(), 1u);
  EXPECT_EQ(bin.calls("pw-play").size(), 1u);
  EXPECT_EQ(p.visible_windows(kOverlayTitle), std::vector<std::string>{"1920x1080"});

  // Once the file can be written again, the same overlay takes the next click: the start
  // point stays, the end point is the new one.
  fs::remove(p.settings_file());
  click(140, 150);
  ASSERT_TRUE(wait_until([&] { return !p.visible_windows(kPreviewTitle).empty(); }, 30s))
      << app->err();
  EXPECT_TRUE(wait_until([&] { return p.visible_windows(kOverlayTitle).empty(); }, 10s));
  EXPECT_EQ(invoke("get_preview").json()["width"], 40);
  json settings = json::parse(read_file(p.settings_file()));
  EXPECT_EQ(settings["selection_width"], 40);
  EXPECT_EQ(settings["selection_height"], 30);
  EXPECT_NE(read_file(p.settings_file()), stored);
}

}  // namespace
}  // namespace tess::test
