// The capture overlay driven as a person would: the real program on an Xvfb whose root shows
// a known picture, xdotool for the pointer and keys, and what lands on disk and the clipboard.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/command_hook_client.hpp"
#include "app/timing_screens.hpp"
#include "core/image_decode.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "harness/screen_shot.hpp"
#include "linux/x11_test_screen.hpp"

namespace tess::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Point {
  int x, y;
};

Rgb pattern_at(int x, int y) {
  std::uint8_t c[3];
  pattern_rgb(x, y, c);
  return {c[0], c[1], c[2]};
}

std::string hex_text(Rgb c) {
  char s[8];
  std::snprintf(s, sizeof s, "#%02X%02X%02X", c.r, c.g, c.b);
  return s;
}

// What the screen shows in a rectangle (the root's image includes every mapped window).
std::vector<Rgb> screen_pixels(TestScreen& s, int x, int y, int w, int h) {
  auto* reply =
      xcb_get_image_reply(s.connection(),
                          xcb_get_image(s.connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, s.root(),
                                        static_cast<int16_t>(x), static_cast<int16_t>(y),
                                        static_cast<uint16_t>(w), static_cast<uint16_t>(h), ~0u),
                          nullptr);
  std::vector<Rgb> out;
  if (!reply) return out;
  const std::uint8_t* p = xcb_get_image_data(reply);
  out.reserve(std::size_t(w) * h);
  for (int i = 0; i < w * h; ++i) out.push_back({p[i * 4 + 2], p[i * 4 + 1], p[i * 4]});
  free(reply);
  return out;
}

Rgb screen_pixel(TestScreen& s, Point at) {
  auto px = screen_pixels(s, at.x, at.y, 1, 1);
  return px.empty() ? Rgb{} : px[0];
}

// The tool is up: a free point shows the frozen picture and a point of the tool's own bar
// or panel does not. The loading layer fails the first test, an unpainted window the second.
bool tool_shown(TestScreen& s, Point free, Point ui) {
  return screen_pixel(s, free) == pattern_at(free.x, free.y) &&
         !(screen_pixel(s, ui) == pattern_at(ui.x, ui.y));
}

void click_at(Point p, int button = 1) {
  xdo({"mousemove", std::to_string(p.x), std::to_string(p.y)});
  xdo({"click", std::to_string(button)});
}

// Screenshots for a person to look at, only when TESS_OVERLAY_SHOTS names a folder.
void screenshot(const std::string& name) {
  const char* dir = std::getenv("TESS_OVERLAY_SHOTS");
  if (!dir) return;
  save_screen(std::string(dir) + "/" + name + ".png");
}

std::vector<fs::path> previews(const Program& p) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(p.cache_dir() + "/frames", ec))
    if (e.path().filename().string().rfind("preview-", 0) == 0) out.push_back(e.path());
  return out;
}

// The one preview PNG, once it is whole.
std::optional<Picture> wait_preview(const Program& p) {
  std::optional<Picture> got;
  wait_until(
      [&] {
        auto files = previews(p);
        if (files.size() != 1) return false;
        auto decoded = image::decode_file(files[0]);
        if (!decoded) return false;
        got = std::move(*decoded);
        return true;
      },
      30s);
  return got;
}

std::size_t mismatches(const Picture& pic, Point origin) {
  std::size_t bad = 0;
  for (std::uint32_t y = 0; y < pic.height; ++y)
    for (std::uint32_t x = 0; x < pic.width; ++x) {
      const std::uint8_t* px = &pic.rgba[(std::size_t{y} * pic.width + x) * 4];
      Rgb want = pattern_at(origin.x + int(x), origin.y + int(y));
      if (px[0] != want.r || px[1] != want.g || px[2] != want.b || px[3] != 255) ++bad;
    }
  return bad;
}

nlohmann::json settings(const Program& p) {
  return nlohmann::json::parse(read_file(p.settings_file()), nullptr, false);
}

void remember_size(Program& p, int w, int h) {
  std::string s = default_settings_file();
  auto put = [&](const std::string& key, int v) {
    std::string from = "\"" + key + "\": 440";
    s.replace(s.find(from), from.size(), "\"" + key + "\": " + std::to_string(v));
  };
  put("selection_width", w);
  put("selection_height", h);
  mkdir(p.config_dir().c_str(), 0700);
  write_file(p.settings_file(), s);
}

std::string full_size(const TestScreen& s) {
  return std::to_string(s.width()) + "x" + std::to_string(s.height());
}

bool overlay_open(const Program& p, const TestScreen& s) {
  auto w = p.visible_windows("\\(Tess\\)vane");
  return std::find(w.begin(), w.end(), full_size(s)) != w.end();
}

// Gives the full-screen overlay the keyboard focus, as a window manager would.
void focus_overlay(const TestScreen& s) {
  std::istringstream ids(search_visible_windows("^\\(Tess\\)vane$"));
  for (std::string id; ids >> id;) {
    std::string geo = run_capture({"xdotool", "getwindowgeometry", id});
    if (geo.find("Geometry: " + full_size(s)) != std::string::npos)
      run_capture({"xdotool", "windowfocus", "--sync", id});
  }
}

// The overlay's page answers that its tool runs and that it has the keyboard focus, the state
// in which a key pressed now reaches it. From then on it logs the keys it sees in `testKeys`.
bool overlay_takes_keys() {
  return wait_until(
      [] {
        PageAnswer a = evaluate(
            "capture", std::string("if (!window.testKeys) { window.testKeys = []; "
                                   "addEventListener('keydown', (e) => testKeys.push(e.key), "
                                   "true); } ") +
                           kToolStarted + " && document.hasFocus()");
        return a.ok && a.text == "true";
      },
      30s);
}

// What the overlay's page did with the keys, for a failure's message.
std::string overlay_keys() {
  PageAnswer a =
      evaluate("capture", "JSON.stringify({keys: window.testKeys, focus: document.hasFocus()})");
  return "the overlay saw " + a.text;
}

// The shown windows of the program with their geometry and the window under the pointer, for
// a failure's message when a click went astray.
std::string windows_at_pointer() {
  std::string out;
  std::istringstream ids(search_visible_windows("."));
  for (std::string id; ids >> id;) {
    std::string geo = run_capture({"xdotool", "getwindowgeometry", id});
    std::replace(geo.begin(), geo.end(), '\n', ' ');
    out += "[" + run_capture({"xdotool", "getwindowname", id}) + " " + geo + "] ";
  }
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out + "under the pointer: " + run_capture({"xdotool", "getmouselocation"});
}

// Viewable override-redirect windows: popup menus, the context menu among them.
int popups(TestScreen& s) {
  auto* tree =
      xcb_query_tree_reply(s.connection(), xcb_query_tree(s.connection(), s.root()), nullptr);
  if (!tree) return -1;
  int n = 0;
  xcb_window_t* kids = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
    auto* a = xcb_get_window_attributes_reply(
        s.connection(), xcb_get_window_attributes(s.connection(), kids[i]), nullptr);
    if (a && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE) ++n;
    free(a);
  }
  free(tree);
  return n;
}

// Outside a region frame the picture is dimmed by rgba(8,9,10,.57).
bool dimmed(TestScreen& s, Point at) {
  Rgb got = screen_pixel(s, at), was = pattern_at(at.x, at.y);
  auto near = [](int g, int w, int shade) {
    return std::abs(g - (w * 43 + shade * 57) / 100) <= 3;
  };
  return near(got.r, was.r, 8) && near(got.g, was.g, 9) && near(got.b, was.b, 10);
}

// Points on a 1920 x 1080 screen: a corner to park the pointer, a free spot, the region
// tools' magnifier panel (bottom left) and the colour tools' bar (top centre).
constexpr Point kPark{1900, 10};
constexpr Point kFree{1500, 300};
constexpr Point kRegionPanel{110, 1040};
constexpr Point kColorBar{960, 50};

class OverlayRoad : public ::testing::Test {
 protected:
  void start(const std::vector<std::string>& args) {
    screen_.show_pattern();
    xdo({"mousemove", std::to_string(kPark.x), std::to_string(kPark.y)});
    app_ = p_.start(args);
  }
  void wait_tool(Point free, Point ui) {
    bool shown = wait_until([&] { return tool_running() && tool_shown(screen_, free, ui); }, 60s);
    if (!shown) screenshot("timeout");
    ASSERT_TRUE(shown) << app_->err();
  }

  Program p_;
  TestScreen screen_;
  std::unique_ptr<Child> app_;
};

TEST_F(OverlayRoad, TwoClicksGiveThatRectangleAndRememberItsSize) {
  start({"--tool", "region"});
  wait_tool(kFree, kRegionPanel);
  screenshot("region-start");
  click_at({300, 200});
  xdo({"mousemove", "420", "290"});
  // The frame spans from the anchor to the pointer and dims everything outside it.
  ASSERT_TRUE(wait_until([&] {
    return screen_pixel(screen_, {360, 250}) == pattern_at(360, 250) &&
           dimmed(screen_, {1000, 700});
  }));
  screenshot("region-spanning");
  click_at({500, 350});

  auto pic = wait_preview(p_);
  ASSERT_TRUE(pic) << app_->err();
  EXPECT_EQ(pic->width, 200u);
  EXPECT_EQ(pic->height, 150u);
  EXPECT_EQ(mismatches(*pic, {300, 200}), 0u);
  EXPECT_TRUE(wait_until([&] { return !overlay_open(p_, screen_); }));
  EXPECT_TRUE(wait_until([&] {
    auto s = settings(p_);
    return s.is_object() && s["selection_width"] == 200 && s["selection_height"] == 150;
  }));
  EXPECT_TRUE(
      wait_until([&] { return !p_.visible_windows("\\(Tess\\)vane — workspace").empty(); }));
  screenshot("region-preview");
}

TEST_F(OverlayRoad, EnterCapturesTheRememberedFixedFrame) {
  struct Case {
    int remembered_w, remembered_h;  // in the settings file before the start
    int w, h;                        // the frame and the preview
  };
  const Case cases[] = {
      {300, 180, 300, 180}, {2500, 1200, 1920, 1080},  // larger than the screen: the whole screen
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.remembered_w) + "x" + std::to_string(c.remembered_h));
    Program p;
    TestScreen screen;
    screen.show_pattern();
    remember_size(p, c.remembered_w, c.remembered_h);
    xdo({"mousemove", std::to_string(kPark.x), std::to_string(kPark.y)});
    auto app = p.start({"--tool", "fixed_region"});
    Point origin{(1920 - c.w + 1) / 2, (1080 - c.h + 1) / 2};
    Point centre{origin.x + c.w / 2, origin.y + c.h / 2};
    ASSERT_TRUE(
        wait_until([&] { return tool_running() && tool_shown(screen, centre, kRegionPanel); }, 60s))
        << app->err();
    screenshot("fixed-" + std::to_string(c.w));
    ASSERT_TRUE(overlay_takes_keys()) << overlay_keys() << app->err();
    xdo({"key", "Return"});

    auto pic = wait_preview(p);
    ASSERT_TRUE(pic) << overlay_keys() << app->err();
    EXPECT_EQ(pic->width, unsigned(c.w));
    EXPECT_EQ(pic->height, unsigned(c.h));
    EXPECT_EQ(mismatches(*pic, origin), 0u);
    EXPECT_TRUE(wait_until([&] {
      auto s = settings(p);
      return s.is_object() && s["selection_width"] == c.w && s["selection_height"] == c.h;
    }));
  }
}

TEST_F(OverlayRoad, EscapeClosesEachToolAndBringsTheMainWindowBack) {
  struct Case {
    const char* action;
    Point free, ui;
  };
  const Case cases[] = {
      {"region", kFree, kRegionPanel},
      {"fixed_region", {960, 540}, kRegionPanel},
      {"color", kFree, kColorBar},
      {"magnifier", kFree, kColorBar},
  };
  start({"--minimized"});
  // A launch that arrives before setup is dropped; setup writes the migrated defaults first.
  ASSERT_TRUE(
      wait_until([&] { return read_file(p_.settings_file()) == default_settings_file(); }, 30s))
      << app_->err();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    auto second = p_.start({"--tool", c.action});
    EXPECT_EQ(second->wait(20s), 0) << second->err();
    wait_tool(c.free, c.ui);
    EXPECT_FALSE(p_.main_window_visible());
    xdo({"mousemove", "700", "400"});
    screenshot(std::string("escape-") + c.action);
    // Xvfb has no window manager to act on the overlay's activation request, so the
    // keyboard focus can stay with the main window shown by the previous Escape.
    focus_overlay(screen_);
    ASSERT_TRUE(overlay_takes_keys()) << overlay_keys() << app_->err();
    xdo({"key", "Escape"});
    EXPECT_TRUE(wait_until([&] { return p_.main_window_visible(); })) << app_->err();
    EXPECT_TRUE(wait_until([&] { return !overlay_open(p_, screen_); }));
  }
  EXPECT_TRUE(previews(p_).empty());
  EXPECT_TRUE(app_->running()) << app_->err();
}

TEST_F(OverlayRoad, RightClickNeverOpensAContextMenu) {
  start({"--tool", "fixed_region"});
  wait_tool({960, 540}, kRegionPanel);
  const int before = popups(screen_);
  ASSERT_GE(before, 0);
  click_at({200, 200}, 3);  // outside the 440 x 440 frame: nothing
  click_at({900, 500}, 3);  // inside: the size popover, placed at the click
  // Once the page has opened the popover, the earlier click has been handled too; the frame
  // stayed where it was, centred.
  const char* handled =
      "!document.querySelector('#size-menu').hidden && region.frame.x === 740 && "
      "region.frame.y === 320";
  ASSERT_TRUE(wait_until([&] {
    PageAnswer a = evaluate("capture", handled);
    return a.ok && a.text == "true";
  })) << evaluate("capture", "JSON.stringify(region.frame)").text;
  // The window's pixels follow in parts: the popover shows, the frame and the dimming outside
  // it as they were, since a right click outside draws nothing.
  EXPECT_TRUE(wait_until([&] {
    return !(screen_pixel(screen_, {1050, 600}) == pattern_at(1050, 600)) &&
           screen_pixel(screen_, {800, 400}) == pattern_at(800, 400) && dimmed(screen_, {200, 200});
  }));
  screenshot("fixed-right-click");
  EXPECT_EQ(popups(screen_), before);
  EXPECT_TRUE(overlay_open(p_, screen_));
}

TEST_F(OverlayRoad, RightClickBeforeTheStartPointDoesNothing) {
  start({"--tool", "region"});
  wait_tool(kFree, kRegionPanel);
  const int before = popups(screen_);
  ASSERT_GE(before, 0);
  click_at({600, 400}, 3);
  click_at({800, 500}, 1);
  // The page has handled both clicks once the left one set the start point. The window's
  // pixels follow a moment later and not all at once, so what they show is waited for.
  ASSERT_TRUE(wait_until([] {
    PageAnswer a =
        evaluate("capture", "region.phase === 1 && document.querySelector('#size-menu').hidden");
    return a.ok && a.text == "true";
  })) << evaluate("capture", "[region.phase, document.querySelector('#size-menu').hidden]").text
      << " windows: " << windows_at_pointer();
  // No popover where the right click was: only the dimming around the new 2 x 2 frame.
  EXPECT_TRUE(wait_until([&] { return dimmed(screen_, {700, 450}); }));
  screenshot("region-right-click");
  EXPECT_EQ(popups(screen_), before);
}

TEST_F(OverlayRoad, ColourPickerCopiesTheClickedPixel) {
  start({"--tool", "color"});
  wait_tool(kFree, kColorBar);
  xdo({"mousemove", "700", "400"});
  // The ring's border takes the sampled colour.
  ASSERT_TRUE(wait_until([&] {
    return screen_pixel(screen_, {700 + 66, 400}) == pattern_at(700, 400);
  }));
  screenshot("color-following");
  click_at({700, 400});
  const std::string want = hex_text(pattern_at(700, 400));
  std::string got;
  EXPECT_TRUE(wait_until([&] {
    got = run_capture({"xclip", "-o", "-selection", "clipboard"});
    return got == want;
  })) << got
      << " != " << want;
  screenshot("color-chosen");
}

// Where the pixel (x, y) of the picture stands on the screen as a block, and its side.
struct Block {
  int left = 0, top = 0, side = 0;
  bool square = false;
};

Block find_block(TestScreen& s, Rgb colour, int x, int y, int w, int h) {
  auto px = screen_pixels(s, x, y, w, h);
  int l = w, t = h, r = -1, b = -1, count = 0;
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col)
      if (px[std::size_t(row) * w + col] == colour) {
        l = std::min(l, col), t = std::min(t, row), r = std::max(r, col), b = std::max(b, row);
        ++count;
      }
  if (count == 0) return {};
  int side = r - l + 1;
  return {x + l, y + t, side, b - t + 1 == side && count == side * side};
}

TEST_F(OverlayRoad, MagnifierEnlargesThePointerPixelsAndClicksStepTheZoom) {
  start({"--tool", "magnifier"});
  wait_tool(kFree, kColorBar);
  const Point at{600, 400};
  xdo({"mousemove", std::to_string(at.x), std::to_string(at.y)});
  // The lens stands 24 right of and below the pointer; look inside it only, since the picture
  // itself shows the same pixel once, unenlarged, outside it.
  const Rgb near = pattern_at(at.x + 5, at.y + 5);
  const int zooms[] = {4, 8, 12, 16, 2};
  for (int zoom : zooms) {
    SCOPED_TRACE(zoom);
    // The window's pixels change in parts, so the whole lens is waited for: the pixel as a
    // square block of the zoom's side, its right-hand neighbour in the picture right beside it.
    Block block, next;
    EXPECT_TRUE(wait_until([&] {
      block = find_block(screen_, near, at.x + 24, at.y + 24, 294, 294);
      next = find_block(screen_, pattern_at(at.x + 6, at.y + 5), at.x + 24, at.y + 24, 294, 294);
      return block.side == zoom && block.square && next.left == block.left + zoom &&
             next.top == block.top;
    })) << "side "
        << block.side << (block.square ? " square" : " not square") << ", next at "
        << next.left - block.left << ", " << next.top - block.top;
    screenshot("magnifier-" + std::to_string(zoom));
    xdo({"click", "1"});
  }
}

// From a second launch with --tool region to the frozen picture on screen. Once the frozen
// frame is written the root turns grey, so the probe shows the picture again only when the
// overlay paints it. The phases seen from outside: the BMP appears (after the 160 ms wait and
// the capture), is closed (written), the overlay maps, the picture shows.
struct Timing {
  double created = 0, written = 0, mapped = 0, painted = 0;
};

void print_timing(const std::string& label, const std::vector<Timing>& runs) {
  for (const auto& t : runs)
    std::printf(
        "overlay %s: bmp created %.0f ms, written %.0f ms, window mapped %.0f ms, "
        "picture shown %.0f ms\n",
        label.c_str(), t.created, t.written, t.mapped, t.painted);
  std::fflush(stdout);
}

class OverlayLatency : public ::testing::TestWithParam<ScreenSize> {};

TEST_P(OverlayLatency, SecondLaunchToFrozenPicture) {
  const auto [w, h] = GetParam();
  Program p(w, h);
  TestScreen screen;
  const Point probe{w / 2 + 37, h / 3 + 11};
  fs::create_directories(p.cache_dir() + "/frames");
  xdo({"mousemove", "5", "5"});
  WarmUpWatch warm_up(p.cache_dir() + "/frames");
  auto first = p.start({"--minimized"});
  ASSERT_TRUE(
      wait_until([&] { return read_file(p.settings_file()) == default_settings_file(); }, 30s))
      << first->err();

  // A second launch comes when the program has been running a moment: its warm-up (the
  // capture memory, the pages' first load) is over by then.
  ASSERT_TRUE(wait_until([&] { return warm_up.over(); }, 60s)) << first->err();
  EXPECT_TRUE(fs::is_empty(p.cache_dir() + "/frames")) << "the warm-up left a frame behind";
  // From the third run on the captures reuse memory that earlier ones released.
  std::vector<Timing> runs;
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    screen.show_pattern();
    int in = inotify_init1(IN_NONBLOCK);
    inotify_add_watch(in, (p.cache_dir() + "/frames").c_str(), IN_CREATE | IN_CLOSE_WRITE);
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(screen.connection(), screen.root(), XCB_CW_EVENT_MASK, &mask);
    screen.sync();
    while (auto* e = xcb_poll_for_event(screen.connection())) free(e);

    const auto t0 = Clock::now();
    auto ms = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); };
    auto second = p.start({"--tool", "region"});
    Timing t;
    bool grey = false;
    const auto deadline = t0 + 60s;
    auto read_files = [&] {
      alignas(inotify_event) char buf[4096];
      for (ssize_t n; (n = read(in, buf, sizeof buf)) > 0;)
        for (char* q = buf; q < buf + n;) {
          auto* e = reinterpret_cast<inotify_event*>(q);
          if (e->len && std::string(e->name).ends_with(".bmp")) {
            if ((e->mask & IN_CREATE) && t.created == 0) t.created = ms();
            if ((e->mask & IN_CLOSE_WRITE) && t.written == 0) t.written = ms();
          }
          q += sizeof(inotify_event) + e->len;
        }
    };
    auto read_maps = [&] {
      while (auto* e = xcb_poll_for_event(screen.connection())) {
        // Nothing else of the program maps while the main window stays hidden. A write that
        // came before the map may not have been read yet: read the folder's events first.
        if (program_window_mapped(e) && t.mapped == 0) {
          read_files();
          if (t.written > 0) t.mapped = ms();
        }
        free(e);
      }
    };
    while (Clock::now() < deadline && t.painted == 0) {
      read_files();
      read_maps();
      if (t.written > 0 && !grey) {
        const std::uint32_t pixel = 0x808080;
        xcb_change_window_attributes(screen.connection(), screen.root(), XCB_CW_BACK_PIXEL, &pixel);
        xcb_clear_area(screen.connection(), 0, screen.root(), 0, 0, 0, 0);
        screen.sync();
        grey = true;
      }
      if (grey && screen_pixel(screen, probe) == pattern_at(probe.x, probe.y)) t.painted = ms();
      std::this_thread::yield();
    }
    // The window maps with the picture already on it. Its map event came on this connection
    // before the reply of the pixel read that saw the picture, so it is queued by now, and
    // happened no later than that read.
    if (t.painted > 0 && t.mapped == 0) {
      read_maps();
      t.mapped = std::min(t.mapped, t.painted);
    }
    close(in);
    ASSERT_GT(t.painted, 0) << first->err();
    EXPECT_EQ(second->wait(20s), 0);
    EXPECT_GT(t.created, 160);  // the wait before the capture
    EXPECT_LE(t.created, t.written);
    EXPECT_GE(t.mapped, t.written);
    EXPECT_GE(t.painted, t.mapped);
    runs.push_back(t);
    ASSERT_TRUE(overlay_takes_keys()) << overlay_keys() << first->err();
    xdo({"key", "Escape"});
    ASSERT_TRUE(wait_until([&] { return p.main_window_visible(); }))
        << overlay_keys() << first->err();
    // The main window comes back before the overlay closes; an overlay still up would show
    // the same pattern at the next run's probe before that run's overlay has even mapped.
    ASSERT_TRUE(wait_until([&] { return !overlay_open(p, screen); })) << first->err();
  }
  print_timing(std::to_string(w) + "x" + std::to_string(h), runs);
}

INSTANTIATE_TEST_SUITE_P(Screens, OverlayLatency, timing_screens(), screen_name);

}  // namespace
}  // namespace tess::test
