#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <iostream>

#include "harness/harness.hpp"
#include "linux/clipboard_paste.hpp"
#include "linux/clipboard_service.hpp"
#include "linux/stderr_capture.hpp"

namespace tess::clipboard {
namespace {

using namespace std::chrono_literals;
using test::paste;

const std::vector<std::string> kXclipOut = {"xclip", "-selection", "clipboard", "-o"};

std::vector<std::string> xclip_out(const std::string& target) {
  auto argv = kXclipOut;
  argv.insert(argv.end(), {"-t", target});
  return argv;
}

// One Xvfb and one service for each test; no Wayland compositor is reachable, so the
// service takes the X11 writer.
class X11Clipboard : public ::testing::Test {
 protected:
  test::TempDir runtime_;
  test::ScopedEnv no_wayland_{"WAYLAND_DISPLAY", "tess-no-compositor"};
  test::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_.path()};
  test::XServer x_;
  Service service_;

  // Waits until xclip pastes `want` for that target.
  bool pastes(const std::vector<std::string>& argv, const std::string& want) {
    return test::wait_until([&] { return paste(argv, 5s) == want; });
  }
};

TEST_F(X11Clipboard, TextInEveryTextTarget) {
  const std::string text = "Grüße ✓ #1A2B3C";
  ASSERT_TRUE(service_.copy_text(text).ok());
  ASSERT_TRUE(pastes(kXclipOut, text));
  const std::pair<std::string, std::string> cases[] = {
      {"UTF8_STRING", text},
      {"text/plain;charset=utf-8", text},
      {"TEXT", text},
      {"STRING",
       "Gr\xfc\xdf"
       "e ? #1A2B3C"},  // Latin-1, the check mark has no place there
  };
  for (const auto& [target, want] : cases) EXPECT_EQ(paste(xclip_out(target)), want) << target;
  const auto targets = paste(xclip_out("TARGETS"));
  ASSERT_TRUE(targets);
  for (const char* t : {"TARGETS", "UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT"})
    EXPECT_NE(targets->find(t), std::string::npos) << *targets;
  EXPECT_EQ(targets->find("image/png"), std::string::npos);
  EXPECT_FALSE(paste(xclip_out("image/png"), 5s));  // not offered for a text
}

TEST_F(X11Clipboard, SmallImageAsPng) {
  const Picture in = test::test_picture(3, 2);
  ASSERT_TRUE(service_.copy_image(in.width, in.height, in.rgba).ok());
  std::optional<std::string> png;
  ASSERT_TRUE(
      test::wait_until([&] { return (png = paste(xclip_out("image/png"), 5s)).has_value(); }));
  const auto out = test::decode_png(*png);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width, 3u);
  EXPECT_EQ(out->height, 2u);
  EXPECT_EQ(out->rgba, in.rgba);
  const auto targets = paste(xclip_out("TARGETS"));
  ASSERT_TRUE(targets);
  EXPECT_NE(targets->find("image/png"), std::string::npos);
  EXPECT_EQ(targets->find("UTF8_STRING"), std::string::npos);
}

std::size_t core_request_bytes() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const std::size_t n = std::size_t{xcb_get_setup(c)->maximum_request_length} * 4;
  xcb_disconnect(c);
  return n;
}

TEST_F(X11Clipboard, FourKImageThroughIncr) {
  const Picture in = test::test_picture(3840, 2160);
  std::vector<std::uint8_t> pixels = in.rgba;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(service_.copy_image(in.width, in.height, std::move(pixels)).ok());
  const auto returned = std::chrono::steady_clock::now();

  std::optional<std::string> png;
  ASSERT_TRUE(test::wait_until(
      [&] { return (png = paste(xclip_out("image/png"), 20s)).has_value(); }, 60s));
  const auto pasted = std::chrono::steady_clock::now();
  using ms = std::chrono::duration<double, std::milli>;
  std::cout << "copy_image (pixels moved in) returned after " << ms(returned - start).count()
            << " ms; xclip had the whole PNG (" << png->size() << " bytes) after "
            << ms(pasted - start).count() << " ms\n";

  // Larger than one request: only an INCR transfer can have delivered it.
  EXPECT_GT(png->size(), 4 * core_request_bytes());
  const auto out = test::decode_png(*png);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width, 3840u);
  EXPECT_EQ(out->height, 2160u);
  EXPECT_TRUE(out->rgba == in.rgba);

  // Pasters that quit at some point of the transfer neither stop nor garble later ones,
  // even when the server gives a later paster the window id of a gone one.
  for (auto delay : {20ms, 150ms, 400ms}) {
    {
      test::Child quitter(xclip_out("image/png"));
      std::this_thread::sleep_for(delay);
      quitter.kill(SIGKILL);
      quitter.wait();
    }
    EXPECT_TRUE(paste(xclip_out("image/png")) == png)
        << "after a paster quit at " << delay.count() << " ms";
  }

  // A caller that keeps its pixels pays for one copy of them, never for the encoding.
  const auto copy_start = std::chrono::steady_clock::now();
  ASSERT_TRUE(service_.copy_image(in.width, in.height, in.rgba).ok());
  std::cout << "copy_image (pixels copied) returned after "
            << ms(std::chrono::steady_clock::now() - copy_start).count() << " ms\n";
}

TEST_F(X11Clipboard, StaysPasteableAfterTheAskingWindowIsGone) {
  // A window of another connection stands for the page that asked for the copy.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 200, 100, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  xcb_map_window(c, window);
  xcb_flush(c);
  ASSERT_TRUE(service_.copy_text("#00FF7F").ok());
  ASSERT_TRUE(pastes(kXclipOut, "#00FF7F"));
  xcb_destroy_window(c, window);
  xcb_disconnect(c);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(paste(kXclipOut), "#00FF7F");
}

TEST_F(X11Clipboard, TwoQuickCopiesLeaveTheLater) {
  const Picture img = test::test_picture(64, 64);
  ASSERT_TRUE(service_.copy_image(img.width, img.height, img.rgba).ok());
  ASSERT_TRUE(service_.copy_text("first").ok());
  ASSERT_TRUE(service_.copy_text("second").ok());
  ASSERT_TRUE(pastes(kXclipOut, "second"));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(paste(kXclipOut), "second");
  EXPECT_FALSE(paste(xclip_out("image/png"), 5s));
}

TEST_F(X11Clipboard, AnotherOwnerTakesOverAndWeCanTakeItBack) {
  ASSERT_TRUE(service_.copy_text("ours").ok());
  ASSERT_TRUE(pastes(kXclipOut, "ours"));
  test::TempDir dir;
  test::write_file(dir / "theirs", "theirs");
  test::Child other({"xclip", "-selection", "clipboard", "-quiet", "-i", dir / "theirs"});
  ASSERT_TRUE(pastes(kXclipOut, "theirs"));
  ASSERT_TRUE(service_.copy_text("ours again").ok());
  ASSERT_TRUE(pastes(kXclipOut, "ours again"));
  EXPECT_TRUE(other.wait(10s).has_value());  // xclip ends once it lost the selection
}

TEST_F(X11Clipboard, EmptyImageIsQueuedAndTheRefusalPrinted) {
  test::StderrCapture err;
  ASSERT_TRUE(service_.copy_image(0, 0, {}).ok());
  EXPECT_TRUE(test::wait_until([&] {
    return err.text() == "Tessvane clipboard: The image size cannot be stored as PNG\n";
  })) << err.text();
  // The service goes on with the next request.
  ASSERT_TRUE(service_.copy_text("after").ok());
  EXPECT_TRUE(pastes(kXclipOut, "after"));
}

}  // namespace
}  // namespace tess::clipboard
