// A Wayland output at scale 2, as the program meets it on sway: the desktop (an X server of
// the output's logical size, as XWayland gives it) has half the pixels of grim's picture.
// The real program runs on Xvfb with the logical size and captures through the real grim
// from a headless sway.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>

#include "core/image_decode.hpp"
#include "core/png_encode.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "linux/sway_support.hpp"
#include "linux/x11_test_screen.hpp"

namespace tess::test {
namespace {

namespace fs = std::filesystem;

constexpr int kScale = 2;
constexpr int kLogicalWidth = 640, kLogicalHeight = 480;

// The output's background: the X tests' pattern at the output's own pixel size, in a folder
// that sway's user may read.
struct Background {
  TempDir dir;
  std::string file = dir.path() + "/background.png";
  Background() {
    Picture pic{{}, kLogicalWidth * kScale, kLogicalHeight * kScale};
    for (std::uint32_t y = 0; y < pic.height; ++y)
      for (std::uint32_t x = 0; x < pic.width; ++x) {
        std::uint8_t rgb[3];
        pattern_rgb(std::int32_t(x), std::int32_t(y), rgb);
        pic.rgba.insert(pic.rgba.end(), {rgb[0], rgb[1], rgb[2], 255});
      }
    auto png = encode_png(pic);
    if (!png) throw std::runtime_error(png.error());
    write_file(file, std::string(png->begin(), png->end()));
    chmod(dir.path().c_str(), 0755);
    chmod(file.c_str(), 0644);
  }
  std::string outputs() const {
    return "output HEADLESS-1 mode 1280x960 position 0 0 scale 2 bg " + file +
           " stretch\n"
           "output HEADLESS-2 disable\n";
  }
};

std::size_t mismatches(const Picture& pic, int left, int top) {
  std::size_t bad = 0;
  for (std::uint32_t y = 0; y < pic.height; ++y)
    for (std::uint32_t x = 0; x < pic.width; ++x) {
      std::uint8_t want[3];
      pattern_rgb(left + std::int32_t(x), top + std::int32_t(y), want);
      const std::uint8_t* px = &pic.rgba[(std::size_t{y} * pic.width + x) * 4];
      if (px[0] != want[0] || px[1] != want[1] || px[2] != want[2] || px[3] != 255) ++bad;
    }
  return bad;
}

void xdo(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  int status = -1;
  run_capture(argv, &status);
  ASSERT_EQ(status, 0) << args[0];
}

// What the X screen shows at a point.
std::array<int, 3> screen_pixel(TestScreen& s, int x, int y) {
  auto* reply =
      xcb_get_image_reply(s.connection(),
                          xcb_get_image(s.connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, s.root(),
                                        std::int16_t(x), std::int16_t(y), 1, 1, ~0u),
                          nullptr);
  if (!reply) return {-1, -1, -1};
  const std::uint8_t* p = xcb_get_image_data(reply);
  std::array<int, 3> out{p[2], p[1], p[0]};
  free(reply);
  return out;
}

// The output's picture shrunk onto the X screen at a desktop point, give or take the
// smoothing of the shrinking.
bool shows_output_at(TestScreen& s, int x, int y) {
  std::uint8_t want[3];
  pattern_rgb(x * kScale, y * kScale, want);
  auto got = screen_pixel(s, x, y);
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > 4) return false;
  return true;
}

class ScaledOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"sway", "grim", "xdotool"})
      if (!has_program(program)) GTEST_SKIP() << "no " << program;
    sway_.emplace(background_.outputs());
    display_ = sway_->runtime_dir() + "/" + sway_->display();
    // swaybg paints a moment after the output appears.
    ASSERT_TRUE(wait_until(
        [&] {
          auto shot = grim_shot();
          return shot && shot->width == 1280 && mismatches(*shot, 0, 0) == 0;
        },
        20s))
        << sway_->log();
  }

  // grim's picture of the output, as a person would take it.
  std::optional<Picture> grim_shot() {
    const std::string file = shots_.path() + "/grim.png";
    int status = -1;
    {
      ScopedEnv display("WAYLAND_DISPLAY", display_);
      run_capture({"grim", "-o", "HEADLESS-1", "-t", "png", file}, &status);
    }
    auto shot = image::decode_file(file);
    fs::remove(file);
    if (status != 0 || !shot) return std::nullopt;
    return std::move(*shot);
  }

  std::unique_ptr<Child> start(const std::vector<std::string>& args) {
    return p_.start(args, {{"WAYLAND_DISPLAY", display_}});
  }

  // The one preview PNG, once it is whole.
  std::optional<Picture> wait_preview() {
    std::optional<Picture> got;
    wait_until(
        [&] {
          std::vector<fs::path> files;
          std::error_code ec;
          for (const auto& e : fs::directory_iterator(p_.cache_dir() + "/frames", ec))
            if (e.path().filename().string().rfind("preview-", 0) == 0) files.push_back(e.path());
          if (files.size() != 1) return false;
          auto decoded = image::decode_file(files[0]);
          if (!decoded) return false;
          got = std::move(*decoded);
          return true;
        },
        60s);
    return got;
  }

  Background background_;
  std::optional<HeadlessSway> sway_;
  std::string display_;
  TempDir shots_;
  Program p_{kLogicalWidth, kLogicalHeight};
  TestScreen screen_;
};

TEST_F(ScaledOutput, FullCaptureHoldsTheWholeOutputAtItsPixelSize) {
  auto app = start({"--tool", "fullscreen"});
  auto pic = wait_preview();
  ASSERT_TRUE(pic) << app->err();
  auto grim = grim_shot();
  ASSERT_TRUE(grim);
  EXPECT_EQ(pic->width, grim->width);
  EXPECT_EQ(pic->height, grim->height);
  EXPECT_TRUE(pic->rgba == grim->rgba) << "the preview is not grim's picture of the output";
}

TEST_F(ScaledOutput, TwoClicksCutThePixelsUnderThePointer) {
  xdo({"mousemove", "630", "10"});
  auto app = start({"--tool", "region"});
  // The frozen picture covers the screen, and the region tool's bar lies over it.
  ASSERT_TRUE(wait_until(
      [&] { return shows_output_at(screen_, 500, 100) && !shows_output_at(screen_, 320, 440); },
      60s))
      << app->err();
  // The overlay covers the monitor in the desktop's pixels, not in the picture's.
  auto windows = p_.visible_windows("\\(Tess\\)vane");
  EXPECT_NE(std::find(windows.begin(), windows.end(), "640x480"), windows.end());
  xdo({"mousemove", "100", "80"});
  xdo({"click", "1"});
  xdo({"mousemove", "300", "230"});
  xdo({"click", "1"});
  auto pic = wait_preview();
  ASSERT_TRUE(pic) << app->err();
  auto grim = grim_shot();
  ASSERT_TRUE(grim);
  // The points the user clicked, in grim's pixels.
  ASSERT_EQ(pic->width, 400u);
  ASSERT_EQ(pic->height, 300u);
  Picture crop{{}, 400, 300};
  for (std::uint32_t y = 0; y < 300; ++y) {
    const auto* row = &grim->rgba[((160 + y) * std::size_t{grim->width} + 200) * 4];
    crop.rgba.insert(crop.rgba.end(), row, row + 400 * 4);
  }
  EXPECT_TRUE(pic->rgba == crop.rgba) << "the region is not grim's pixels under the clicks";
}

}  // namespace
}  // namespace tess::test
