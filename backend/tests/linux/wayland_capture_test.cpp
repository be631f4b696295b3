#include "linux/wayland_capture.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "harness/harness.hpp"
#include "linux/portal_test_support.hpp"

namespace tess::wayland {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

// An 8 x 4 PNG whose pixel (x, y) is 10x, 10y, 99.
void write_png(const std::string& path) {
  // Three bytes a pixel, row by row. The largest values are 70 across and 30 down, so none wraps
  // in a byte.
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x)
      rgb.insert(rgb.end(), {std::uint8_t(10 * x), std::uint8_t(10 * y), 99});
  png_image image;
  // libpng's simplified API needs the struct zeroed and its version set before the first call, or
  // it rejects the image.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = 8;
  image.height = 4;
  image.format = PNG_FORMAT_RGB;
  // The stride of 0 tells libpng that the rows are packed with no padding. A failed ASSERT leaves
  // only this helper, and the calling test runs on.
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr));
}

// Here x and y are both the expected position and the offset into the source picture. For 2, 1, 4,
// 2 the first pixel must be 20, 10, 99 and the last, at (5, 2), must be 50, 20, 99. The PNG has no
// alpha, so decoding must supply 255.
void expect_grid(const RawCapture& shot, std::int32_t x, std::int32_t y, std::uint32_t w,
                 std::uint32_t h) {
  ASSERT_EQ(shot.x, x);
  ASSERT_EQ(shot.y, y);
  ASSERT_EQ(shot.width, w);
  ASSERT_EQ(shot.height, h);
  ASSERT_EQ(shot.pixels.size(), std::size_t{w} * h * 4);
  for (std::uint32_t row = 0; row < h; ++row)
    for (std::uint32_t col = 0; col < w; ++col) {
      // The size was asserted above, so this index stays within the buffer for each row and
      // column.
      const std::uint8_t* p = &shot.pixels[(row * w + col) * 4];
      EXPECT_EQ(p[0], 10 * (x + col));
      EXPECT_EQ(p[1], 10 * (y + row));
      EXPECT_EQ(p[2], 99);
      EXPECT_EQ(p[3], 255);
    }
  EXPECT_TRUE(shot.path.empty());
}

// Stand-in screenshot programs in a folder that is the whole PATH. Each logs its
// arguments, then writes the picture to its last argument or not, and exits as told.
class Programs {
 public:
  // Replacing the whole PATH keeps a real grim or spectacle on the machine from being found; a
  // program that a test does not add is simply absent.
  Programs() : path_("PATH", dir_.path()) { write_png(dir_ / "fixture.png"); }

  void add(const std::string& name, bool writes, int status) {
    // All scripts append to one log, so the order of its lines is the order in which the programs
    // ran.
    std::string script = "#!/bin/sh\necho \"" + name + " $*\" >> '" + log() + "'\n";
    // The empty loop leaves the last argument in $last, which is where the capture asks for its
    // picture. cp needs its full path because PATH holds nothing but this folder.
    if (writes) script += "for last; do :; done\n/bin/cp '" + fixture() + "' \"$last\"\n";
    script += "exit " + std::to_string(status) + "\n";
    test::write_file(dir_ / name, script);
    // Without the execute bit the script could not be started as a program.
    chmod((dir_ / name).c_str(), 0755);
  }
  std::string log() const { return dir_ / "programs.log"; }
  std::string fixture() const { return dir_ / "fixture.png"; }
  std::string calls() const { return test::read_file(log()); }

 private:
  // Must stay above path_: members are built in this order, and path_ takes its value from this
  // folder.
  test::TempDir dir_;
  ScopedEnv path_;
};

class WaylandCapture : public ::testing::Test {
 protected:
  // Nothing in the fixture makes this folder, so capture() has to create both levels itself.
  std::string frames() const { return work_ / "cache/frames"; }
  std::string portal_log() const { return work_ / "portal.log"; }
  // The folder holds nothing once a capture is over.
  void expect_frames_clean() {
    // The message is evaluated only when the check fails, so there is then an entry for the
    // iterator to name.
    EXPECT_TRUE(fs::is_empty(frames())) << fs::directory_iterator(frames())->path();
  }

  test::SessionBus bus_;
  test::TempDir work_;
  Programs programs_;
};

// The status of grim counts, not its file: it leaves a valid picture but exits with 1, so the
// capture must go on to the portal.
TEST_F(WaylandCapture, GrimFailsThenPortalFileIsReadAndDeleted) {
  programs_.add("grim", true, 1);  // writes but fails: must not be read
  programs_.add("spectacle", true, 0);
  std::string shot_file = work_ / "portal shot.png";
  write_png(shot_file);
  // The space in the file name arrives as %20, so the URI has to be decoded before the file can be
  // opened or deleted.
  test::StandInPortal portal("ok", "file://" + std::string(work_ / "portal%20shot.png"),
                             portal_log());
  auto shot = capture(frames(), std::nullopt);
  ASSERT_TRUE(shot.ok()) << shot.error();
  expect_grid(*shot, 0, 0, 8, 4);
  EXPECT_FALSE(fs::exists(shot_file));
  const std::string calls = programs_.calls();
  // The picture goes to a capture- folder of its own inside frames, under a name that holds this
  // process's id.
  EXPECT_EQ(calls.rfind("grim -t png " + frames() + "/capture-", 0), 0u) << calls;
  EXPECT_NE(calls.find("/desktop-" + std::to_string(getpid()) + ".png\n"), std::string::npos);
  EXPECT_EQ(calls.find("spectacle"), std::string::npos) << "the portal answered first";
  expect_frames_clean();
}

TEST_F(WaylandCapture, GrimSuccessAsksNoPortal) {
  programs_.add("grim", true, 0);
  // This portal would refuse if it were asked; the empty log below shows that it never was.
  test::StandInPortal portal("refuse", "", portal_log());
  auto shot = capture(frames(), MonitorRect{2, 1, 4, 2});
  ASSERT_TRUE(shot.ok()) << shot.error();
  // The monitor is cut from the 8 x 4 fixture: columns 2 to 5 and rows 1 to 2.
  expect_grid(*shot, 2, 1, 4, 2);
  EXPECT_EQ(test::read_file(portal_log()), "");
  expect_frames_clean();
}

// No grim is added, so the first step fails because the program is missing rather than by its
// status.
TEST_F(WaylandCapture, RefusalFallsToProgramsInOrder) {
  programs_.add("spectacle", false, 0);  // succeeds without a file: not enough
  programs_.add("gnome-screenshot", true, 0);
  test::StandInPortal portal("refuse", "", portal_log());
  auto shot = capture(frames(), MonitorRect{4, 0, 4, 4});
  ASSERT_TRUE(shot.ok()) << shot.error();
  expect_grid(*shot, 4, 0, 4, 4);
  const std::string calls = programs_.calls();
  auto spectacle = calls.find("spectacle -b -n -f -o " + frames() + "/capture-");
  auto gnome = calls.find("gnome-screenshot -f " + frames() + "/capture-");
  ASSERT_NE(spectacle, std::string::npos) << calls;
  ASSERT_NE(gnome, std::string::npos) << calls;
  EXPECT_LT(spectacle, gnome);
  expect_frames_clean();
}

TEST_F(WaylandCapture, FirstSuccessfulProgramWins) {
  programs_.add("spectacle", true, 0);
  programs_.add("gnome-screenshot", true, 0);
  // A cancelled portal request leads on to the programs just as a refusal does.
  test::StandInPortal portal("cancel", "", portal_log());
  auto shot = capture(frames(), std::nullopt);
  ASSERT_TRUE(shot.ok()) << shot.error();
  EXPECT_EQ(programs_.calls().find("gnome-screenshot"), std::string::npos);
}

TEST_F(WaylandCapture, EverythingFailingAnswersThePortalText) {
  programs_.add("grim", false, 1);
  programs_.add("spectacle", false, 2);
  programs_.add("gnome-screenshot", true, 1);  // a file, but a failing status
  test::StandInPortal portal("refuse", "", portal_log());
  auto shot = capture(frames(), std::nullopt);
  ASSERT_FALSE(shot.ok());
  // The portal's reason is the one reported, although three programs failed as well.
  EXPECT_EQ(shot.error(), "Screen capture was not permitted");
  expect_frames_clean();
}

// A file the portal delivered ends the search even if it cannot be decoded: the file is still
// deleted and no program is tried.
TEST_F(WaylandCapture, UndecodableFileIsDeletedAndNamed) {
  std::string junk = work_ / "junk.png";
  test::write_file(junk, "not a png at all");
  test::StandInPortal portal("ok", "file://" + junk, portal_log());
  programs_.add("gnome-screenshot", true, 0);  // never reached after a failed decode
  auto shot = capture(frames(), std::nullopt);
  ASSERT_FALSE(shot.ok());
  EXPECT_EQ(shot.error().rfind("Unreadable screenshot: ", 0), 0u) << shot.error();
  // Some reason must follow the prefix.
  EXPECT_GT(shot.error().size(), std::string("Unreadable screenshot: ").size());
  EXPECT_FALSE(fs::exists(junk));
  EXPECT_EQ(programs_.calls(), "");
}

TEST_F(WaylandCapture, FolderThatCannotBeMade) {
  // A plain file where a parent folder is needed makes creating the folder fail with ENOTDIR,
  // whose system text is the expected error.
  test::write_file(work_ / "file", "");
  auto shot = capture(work_ / "file/frames", std::nullopt);
  ASSERT_FALSE(shot.ok());
  EXPECT_EQ(shot.error(), "Not a directory");
}

}  // namespace
}  // namespace tess::wayland
