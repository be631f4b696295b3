// Copying the preview in the real program: what another X program pastes is the preview's
// picture, pixel for pixel, and stays pasteable once the workspace has closed.
#include <gtest/gtest.h>

#include "app/command_hook_client.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "linux/clipboard_paste.hpp"
#include "linux/x11_test_screen.hpp"

namespace tess::test {
namespace {

using nlohmann::json;

const char* kPreviewTitle = "\\(Tess\\)vane — workspace";

std::optional<Picture> pasted_png() {
  auto png = paste({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"}, 20s);
  if (!png) return std::nullopt;
  return decode_png(*png);
}

bool same_picture(const Picture& a, const Picture& b) {
  return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

TEST(CopyCapture, ThePastedPngIsThePreview) {
  Program p;
  TestScreen screen;
  screen.show_pattern();
  StandInPrograms bin({"pw-play"});
  auto app = p.start({"--tool", "fullscreen"}, {{"PATH", bin.path_env()}});
  ASSERT_TRUE(wait_until(hook_ready, 30s)) << app->err();
  ASSERT_TRUE(wait_until([&] { return !p.visible_windows(kPreviewTitle).empty(); }, 40s))
      << app->err();
  auto pngs = files_starting(p.cache_dir() + "/frames", "preview-");
  ASSERT_EQ(pngs.size(), 1u);
  auto preview = decode_png(read_file(pngs[0]));
  ASSERT_TRUE(preview);
  ASSERT_EQ(preview->width, 1920u);

  // Nothing of ours is on the clipboard before the copy.
  EXPECT_FALSE(paste({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"}, 5s));
  PageAnswer copied = invoke("copy_capture");
  ASSERT_TRUE(copied.ok) << copied.text;
  EXPECT_EQ(copied.text, "null");
  std::optional<Picture> got;
  ASSERT_TRUE(wait_until([&] { return (got = pasted_png()).has_value(); }, 30s)) << app->err();
  EXPECT_TRUE(same_picture(*got, *preview))
      << got->width << "x" << got->height << ": the pasted pixels differ from the preview";

  // The workspace closes; the program keeps serving the picture.
  ASSERT_EQ(invoke("close_window", {{"label", "preview"}}).text, "null");
  ASSERT_TRUE(wait_until([&] { return p.visible_windows(kPreviewTitle).empty(); }, 20s));
  got = pasted_png();
  ASSERT_TRUE(got) << app->err();
  EXPECT_TRUE(same_picture(*got, *preview));
  EXPECT_EQ(app->err().find("Tessvane clipboard"), std::string::npos) << app->err();
}

}  // namespace
}  // namespace tess::test
