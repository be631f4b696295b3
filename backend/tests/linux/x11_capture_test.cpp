/*
 * Takes real captures from Xvfb servers and compares each pixel with what the test drew. A test
 * starts a server, connects a TestScreen to draw and to define monitors, and then calls capture(),
 * which finds the server through DISPLAY. The tests cover the choice of monitor, servers lacking
 * an extension, colour depths, connection errors, and the life of the memory that captures share
 * and reuse.
 */
#include "linux/x11_capture.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "harness/harness.hpp"
#include "linux/x11_monitor.hpp"
#include "linux/x11_test_screen.hpp"

namespace tess::x11 {
namespace {

using test::ScopedEnv;

TEST(X11Capture, MonitorUnderPointerPixelExact) {
  test::XServer x(1280, 480);
  test::TestScreen screen;
  screen.show_pattern();
  screen.add_monitor("left", 0, 0, 640, 480);
  screen.add_monitor("top-right", 640, 0, 640, 240);
  screen.add_monitor("bottom-right", 640, 240, 640, 240);
  struct Case {
    int px, py;
    Region expect;
  };
  // The last case is the bottom right pixel of the screen, 640 + 640 - 1 across and 240 + 240 - 1
  // down, which must still count as inside its monitor.
  const Case cases[] = {
      {100, 100, {0, 0, 640, 480}},
      {900, 50, {640, 0, 640, 240}},
      {1279, 479, {640, 240, 640, 240}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(test::move_pointer(c.px, c.py));
    auto shot = capture();
    ASSERT_TRUE(shot.ok()) << shot.error();
    EXPECT_EQ((Region{shot->x, shot->y, shot->width, shot->height}), c.expect)
        << "pointer " << c.px << "," << c.py;
    ASSERT_EQ(shot->pixels.size(), std::size_t{shot->width} * shot->height * 4);
    EXPECT_EQ(test::pattern_mismatches(*shot), 0u) << "pointer " << c.px << "," << c.py;
    EXPECT_TRUE(shot->path.empty());
  }
}

TEST(X11Capture, PointerInGapTakesNearestCentre) {
  test::XServer x(1280, 480);
  test::TestScreen screen;
  screen.show_pattern();
  screen.add_monitor("a", 0, 0, 500, 480);
  screen.add_monitor("b", 700, 0, 580, 480);
  // The pointer is in the gap from 500 to 700: 310 from the first centre and 430 from the second,
  // so monitor "a" is taken.
  ASSERT_TRUE(test::move_pointer(560, 240));  // centres at 250 and 990
  auto shot = capture();
  ASSERT_TRUE(shot.ok()) << shot.error();
  EXPECT_EQ((Region{shot->x, shot->y, shot->width, shot->height}), (Region{0, 0, 500, 480}));
  EXPECT_EQ(test::pattern_mismatches(*shot), 0u);
}

// Xvfb without one extension, on a display number of our own.
class BareXvfb {
 public:
  explicit BareXvfb(const std::string& without = "RANDR") {
    // Starting from the process id keeps test processes that run together mostly apart: id 1234
    // starts at 634. Numbers whose lock file exists are passed over.
    for (int n = 600 + getpid() % 300;; ++n) {
      const std::string number = std::to_string(n);
      if (std::filesystem::exists("/tmp/.X" + number + "-lock")) continue;
      display_ = std::string(":").append(number);
      socket_ = "/tmp/.X11-unix/X" + number;
      break;
    }
    // With -noreset the server keeps its state when its last client disconnects.
    child_ = std::make_unique<test::Child>(
        std::vector<std::string>{"Xvfb", display_, "-noreset", "-nolisten", "tcp", "-extension",
                                 without, "-screen", "0", "800x600x24"});
    // The socket file appears once the server listens, so a client can connect after this. If the
    // wait fails, the throw still destroys child_, which is already built.
    if (!test::wait_until([&] { return std::filesystem::exists(socket_); }))
      throw std::runtime_error("Xvfb without " + without + " did not start");
  }
  const std::string& display() const { return display_; }

 private:
  std::string display_, socket_;
  std::unique_ptr<test::Child> child_;
};

TEST(X11Capture, WithoutRandrTakesWholeScreen) {
  BareXvfb server;
  // BareXvfb does not touch DISPLAY itself, so both the test's own connection and capture() need
  // this.
  ScopedEnv display("DISPLAY", server.display());
  test::TestScreen screen;
  screen.show_pattern();
  // With no monitor list the pointer's place makes no difference: the whole 800 x 600 root is
  // expected.
  ASSERT_TRUE(test::move_pointer(700, 500));
  auto shot = capture();
  ASSERT_TRUE(shot.ok()) << shot.error();
  EXPECT_EQ((Region{shot->x, shot->y, shot->width, shot->height}), (Region{0, 0, 800, 600}));
  EXPECT_EQ(test::pattern_mismatches(*shot), 0u);
}

// Without MIT-SHM the capture falls back to a plain GetImage.
TEST(X11Capture, WithoutSharedMemoryStillPixelExact) {
  BareXvfb server("MIT-SHM");
  ScopedEnv display("DISPLAY", server.display());
  test::TestScreen screen;
  screen.show_pattern();
  // The second round checks that a capture also works after an earlier one has already met the
  // missing extension.
  for (int i = 0; i < 2; ++i) {
    auto shot = capture();
    ASSERT_TRUE(shot.ok()) << shot.error();
    EXPECT_EQ((Region{shot->x, shot->y, shot->width, shot->height}), (Region{0, 0, 800, 600}));
    EXPECT_EQ(test::pattern_mismatches(*shot), 0u) << "capture " << i;
  }
}

// Counts the pixels that differ from an opaque 0xRRGGBB colour; 0x204080 expects the bytes 32, 64,
// 128, 255. An empty buffer counts as 0.
std::size_t pixels_not(const RawCapture& shot, std::uint32_t rgb) {
  std::size_t wrong = 0;
  for (std::size_t i = 0; i + 3 < shot.pixels.size(); i += 4) {
    const std::uint8_t* p = &shot.pixels[i];
    wrong +=
        p[0] != (rgb >> 16 & 255) || p[1] != (rgb >> 8 & 255) || p[2] != (rgb & 255) || p[3] != 255;
  }
  return wrong;
}

// Captures share kept memory: a capture still held must never change under a later one,
// and the memory of a released capture serves the next.
TEST(X11Capture, HeldCapturesStayWhileReleasedMemoryIsReused) {
  test::XServer x(640, 360);
  test::TestScreen screen;
  // A width and height of 0 clear to the edges of the window. The sync is needed because capture()
  // uses another connection, and could otherwise read the screen before the server has drawn.
  auto fill = [&](std::uint32_t rgb) {
    xcb_change_window_attributes(screen.connection(), screen.root(), XCB_CW_BACK_PIXEL, &rgb);
    xcb_clear_area(screen.connection(), 0, screen.root(), 0, 0, 0, 0);
    screen.sync();
  };
  screen.show_pattern();
  auto first = capture();
  ASSERT_TRUE(first.ok()) << first.error();
  fill(0x204080);
  auto second = capture();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(test::pattern_mismatches(*first), 0u) << "the held capture changed";
  EXPECT_EQ(pixels_not(*second, 0x204080), 0u);
  // Both captures are alive, so they must not share a buffer.
  EXPECT_NE(first->pixels.data(), second->pixels.data());

  // Only the address is kept, to be compared after the release; it is not read through.
  const std::uint8_t* released = first->pixels.data();
  *first = RawCapture{};
  fill(0xc0ffee);
  auto third = capture();
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_EQ(pixels_not(*third, 0xc0ffee), 0u);
  // The second capture was held while the first one's memory was filled again, so it must still
  // show the earlier colour.
  EXPECT_EQ(pixels_not(*second, 0x204080), 0u) << "the held capture changed";
  EXPECT_EQ(third->pixels.data(), released) << "the released memory was not reused";
}

// Mappings of the capture segments in this process.
int capture_segments() {
  // The kernel lists a memfd mapping under its name, so counting the matching lines shows how many
  // segments are still mapped.
  std::ifstream maps("/proc/self/maps");
  int n = 0;
  for (std::string line; std::getline(maps, line);)
    n += line.find("/memfd:tessvane-frame") != std::string::npos;
  return n;
}

// Released kept memory goes at once; a capture still held keeps its own, and the next capture
// makes fresh memory.
TEST(X11Capture, ReleasingKeptMemoryLeavesHeldCaptures) {
  test::XServer x(640, 360);
  test::TestScreen screen;
  screen.show_pattern();
  // Two captures held together force two segments; one alone would not leave a spare to release.
  auto held = capture();
  auto dropped = capture();
  ASSERT_TRUE(held.ok() && dropped.ok());
  *dropped = RawCapture{};
  // Dropping a capture does not unmap its segment: it is kept for the next one, so the count stays
  // at 2.
  ASSERT_EQ(capture_segments(), 2);

  release_kept_memory();
  // The spare is gone, and the segment behind the held capture remains.
  EXPECT_EQ(capture_segments(), 1);
  EXPECT_EQ(test::pattern_mismatches(*held), 0u) << "the held capture changed";

  auto next = capture();
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(test::pattern_mismatches(*next), 0u);
  // One segment belongs to the held capture and one was newly made, as no spare was left to take.
  EXPECT_EQ(capture_segments(), 2);
  *held = RawCapture{};
  *next = RawCapture{};
  release_kept_memory();
  // With no capture alive, nothing may stay mapped.
  EXPECT_EQ(capture_segments(), 0);
}

TEST(X11Capture, SixteenBitScreenIsRefused) {
  test::XServer x(320, 200, 16);
  auto shot = capture();
  ASSERT_FALSE(shot.ok());
  EXPECT_EQ(shot.error(), "Unsupported display color format");
}

// 10 bits a channel: each channel gives its top 8 bits, whatever the low 2 hold.
TEST(X11Capture, ThirtyBitScreenKeepsTheTopBitsOfEachChannel) {
  test::XServer x(320, 200, 30);
  test::TestScreen screen;
  // Makes sure the server really runs at depth 30, or the test would prove nothing about 10-bit
  // channels.
  ASSERT_EQ(xcb_setup_roots_iterator(xcb_get_setup(screen.connection())).data->root_depth, 30);
  // Dropping two bits turns 0x3FF into 0xFF, 0x201 into 0x80 and 0x0FE into 0x3F. The last would
  // be 0x40 if the value were rounded instead of cut.
  const std::uint32_t pixel = (0x3FFu << 20) | (0x201u << 10) | 0x0FEu;
  xcb_change_window_attributes(screen.connection(), screen.root(), XCB_CW_BACK_PIXEL, &pixel);
  xcb_clear_area(screen.connection(), 0, screen.root(), 0, 0, 0, 0);
  screen.sync();
  auto shot = capture();
  ASSERT_TRUE(shot.ok()) << shot.error();
  EXPECT_EQ(shot->pixels.size(), 320u * 200 * 4);
  EXPECT_EQ(pixels_not(*shot, 0xFF803F), 0u);
}

TEST(X11Capture, NoDisplay) {
  // An unset DISPLAY and a display that nobody serves are different failures, and each must keep
  // its own text.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "No X11 display: the display name could not be parsed (is DISPLAY set?)"},
      {":1999", "No X11 display: the connection to the X server failed or was refused"},
  };
  for (const auto& [value, text] : cases) {
    ScopedEnv display("DISPLAY", value);
    auto shot = capture();
    ASSERT_FALSE(shot.ok());
    EXPECT_EQ(shot.error(), text);
  }
}

TEST(X11Capture, ScreenNumberTheServerLacks) {
  test::XServer x(320, 200);
  // The suffix asks for screen 3 on a server that is running, so the connection succeeds and only
  // the screen is missing.
  ScopedEnv display("DISPLAY", x.display() + ".3");
  auto shot = capture();
  ASSERT_FALSE(shot.ok());
  EXPECT_EQ(shot.error(), "No X11 display: the X server has no screen with the requested number");
}

}  // namespace
}  // namespace tess::x11
