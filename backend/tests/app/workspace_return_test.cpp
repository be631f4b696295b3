// A tool started over an open workspace hides it for its capture; when the tool ends without a
// new capture (Escape in the overlay) the workspace comes back with the capture it held.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/command_hook_client.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "linux/x11_test_screen.hpp"

namespace tess::test {
namespace {

using nlohmann::json;

const char* kPreviewTitle = "\\(Tess\\)vane — workspace";
const char* kOverlayTitle = "\\(Tess\\)vane";

bool overlay_visible(const Program& p) {
  auto sizes = p.visible_windows(kOverlayTitle);
  return std::find(sizes.begin(), sizes.end(), "1920x1080") != sizes.end();
}

// The natural size of the picture the workspace page shows, once it has loaded: "WxH".
std::string shown_picture() {
  PageAnswer a = evaluate("preview",
                          "(() => { const i = document.querySelector('#preview-image');"
                          " return i && !i.hidden && i.complete && i.naturalWidth ?"
                          " i.naturalWidth + 'x' + i.naturalHeight : ''; })()");
  return a.ok ? a.text : std::string();
}

struct Case {
  const char* action;  // of the later launch
};
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.action;
}

// A full-screen capture open in the workspace, its preview as `before`; then a later launch
// of the case's tool runs over it.
class OpenWorkspace : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    screen.show_pattern();
    app = p.start({"--tool", "fullscreen"}, env);
    ASSERT_TRUE(wait_until([&] { return !p.visible_windows(kPreviewTitle).empty(); }, 40s))
        << app->err();
    ASSERT_TRUE(wait_until([] { return shown_picture() == "\"1920x1080\""; }, 30s)) << app->err();
    before = invoke("get_preview");
    ASSERT_TRUE(before.ok) << before.text;
  }

  void expect_workspace_and_main_shown() {
    EXPECT_TRUE(wait_until(
        [&] { return p.visible_windows(kPreviewTitle) == std::vector<std::string>{"1120x760"}; },
        20s))
        << app->err();
    EXPECT_TRUE(wait_until([&] { return p.main_window_visible(); }, 20s));
  }

  Program p;
  TestScreen screen;
  StandInPrograms bin{{"pw-play"}};
  const std::map<std::string, std::optional<std::string>> env{{"PATH", bin.path_env()}};
  std::unique_ptr<Child> app;
  PageAnswer before;
};

class WorkspaceReturn : public OpenWorkspace {};

TEST_P(WorkspaceReturn, EscapeInTheToolBringsTheWorkspaceBackUnchanged) {
  auto tool = p.start({"--tool", GetParam().action}, env);
  EXPECT_EQ(tool->wait(20s), 0);
  ASSERT_TRUE(wait_until([&] { return overlay_visible(p); }, 30s)) << app->err();
  EXPECT_TRUE(p.visible_windows(kPreviewTitle).empty());

  // Escape reaches the page once its tool runs and it has the focus. One key only: a second
  // one would land in the workspace once it is back, and close it.
  ASSERT_TRUE(wait_until(
      [] {
        PageAnswer a = evaluate("capture", std::string(kToolStarted) + " && document.hasFocus()");
        return a.ok && a.text == "true";
      },
      30s))
      << app->err();
  run_capture({"xdotool", "key", "Escape"});
  ASSERT_TRUE(wait_until([&] { return !overlay_visible(p); }, 30s)) << app->err();

  expect_workspace_and_main_shown();
  PageAnswer after = invoke("get_preview");
  ASSERT_TRUE(after.ok) << after.text;
  EXPECT_EQ(after.json()["imagePath"], before.json()["imagePath"]);
  EXPECT_EQ(after.json()["width"], 1920);
  EXPECT_EQ(after.json()["height"], 1080);
  // A region's run reloaded the hidden workspace to have it ready; given back, it draws its
  // picture again once its page runs.
  EXPECT_TRUE(wait_until([] { return shown_picture() == "\"1920x1080\""; }, 10s))
      << shown_picture();
  EXPECT_EQ(files_starting(p.cache_dir() + "/frames", "preview-").size(), 1u);
  EXPECT_EQ(app->err().find("Tessvane: "), std::string::npos) << app->err();
}

INSTANTIATE_TEST_SUITE_P(Tools, WorkspaceReturn,
                         ::testing::Values(Case{"color"}, Case{"magnifier"}, Case{"region"},
                                           Case{"fixed_region"}),
                         [](const auto& info) { return std::string(info.param.action); });

// The workspace page's own account of the preview it was given.
std::string page_dimensions() {
  PageAnswer a = evaluate("preview", "document.querySelector('#dimensions').textContent");
  return a.ok ? a.text : std::string();
}

class WorkspaceAfterFailure : public OpenWorkspace {};

// A run that fails (its frozen screen or PNG can't be written) gives the workspace back too;
// the full screen's run has reloaded it hidden, and its page gets the preview it had.
TEST_P(WorkspaceAfterFailure, AFailedRunBringsTheWorkspaceBack) {
  // Nothing more can be written to the frames folder: a file takes its name.
  const std::string frames = p.cache_dir() + "/frames";
  std::filesystem::rename(frames, frames + "-kept");
  write_file(frames, "not a folder");
  auto tool = p.start({"--tool", GetParam().action}, env);
  EXPECT_EQ(tool->wait(20s), 0);
  ASSERT_TRUE(wait_until([&] { return app->err().find("Tessvane: ") != std::string::npos; }, 40s))
      << app->err();

  expect_workspace_and_main_shown();
  EXPECT_FALSE(overlay_visible(p));
  PageAnswer after = invoke("get_preview");
  ASSERT_TRUE(after.ok) << after.text;
  EXPECT_EQ(after.json()["imagePath"], before.json()["imagePath"]);
  EXPECT_TRUE(wait_until([] { return page_dimensions() == "\"1920 × 1080 pixels\""; }, 20s))
      << page_dimensions();
}

INSTANTIATE_TEST_SUITE_P(Tools, WorkspaceAfterFailure,
                         ::testing::Values(Case{"color"}, Case{"fullscreen"}),
                         [](const auto& info) { return std::string(info.param.action); });

}  // namespace
}  // namespace tess::test
