// The main window and the preview workspace in the real program, driven with xdotool.
// Screenshots of every step land in <build>/pages-road/ to be looked at.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "app/command_hook_client.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "harness/screen_shot.hpp"

namespace tess::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kLeft = 0xd0208c;   // the desktop's left half
constexpr std::uint32_t kRight = 0x1cb45a;  // its right half
constexpr const char* kWorkspace = "(Tess)vane — workspace";

using Geometry = WindowGeometry;

std::string regex_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::optional<Geometry> titled_window(const std::string& title) {
  return visible_window(regex_escaped(title));
}

std::optional<Geometry> wait_window(const std::string& title, std::chrono::milliseconds t = 30s) {
  std::optional<Geometry> g;
  wait_until([&] { return (g = titled_window(title)).has_value(); }, t);
  return g;
}

bool window_gone(const std::string& title) {
  return wait_until([&] { return !titled_window(title); }, 10s);
}

// A visible window of this title and, when given, this "WxH" size.
bool has_window(const Program& p, const std::string& title, const char* size) {
  for (auto& s : p.visible_windows(regex_escaped(title)))
    if (!size || s == size) return true;
  return false;
}

// Pixels that differ between two pictures of the same area.
std::size_t differing(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size()) / 4;
  std::size_t n = 0;
  for (std::size_t i = 0; i + 4 <= a.size(); i += 4) n += a.compare(i, 3, b, i, 3) != 0;
  return n;
}

// A click at a CSS point of a window drawn at `scale` device pixels per CSS pixel.
void click(const Geometry& g, int scale, int css_x, int css_y) {
  run_capture({"xdotool", "mousemove", "--sync", std::to_string(g.x + css_x * scale),
               std::to_string(g.y + css_y * scale), "click", "1"});
}

// The page's script may still be loading when it first shows: a click it missed is repeated.
// Only for clicks whose effect repeats harmlessly.
bool click_until(const Geometry& g, int scale, int css_x, int css_y,
                 const std::function<bool()>& done) {
  for (int i = 0; i < 5; ++i) {
    click(g, scale, css_x, css_y);
    if (wait_until(done, 2s)) return true;
  }
  return false;
}

void key(const std::string& name) {
  run_capture({"xdotool", "key", name});
}

void park_pointer() {
  run_capture({"xdotool", "mousemove", "--sync", "0", "0"});
}

std::string shot(const XServer& x, const std::string& name) {
  fs::create_directories(fs::path(TESS_BINARY_DIR) / "pages-road");
  std::string path = std::string(TESS_BINARY_DIR) + "/pages-road/" + name + ".png";
  save_screen(path, x.display());
  return path;
}

// Reads and paints the root window of the test's X server.
class Screen {
 public:
  Screen() : c_(xcb_connect(nullptr, nullptr)) {
    auto* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    root_ = s->root;
    depth_ = s->root_depth;
    width_ = s->width_in_pixels;
    height_ = s->height_in_pixels;
  }
  ~Screen() { xcb_disconnect(c_); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // The pixels of a rectangle, four bytes each (BGRX); empty when it can't be read.
  std::string area(int x, int y, int w, int h) {
    auto* r = xcb_get_image_reply(
        c_,
        xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w),
                      static_cast<std::uint16_t>(h), ~0u),
        nullptr);
    if (!r) return {};
    std::string bytes(reinterpret_cast<const char*>(xcb_get_image_data(r)),
                      static_cast<std::size_t>(xcb_get_image_data_length(r)));
    std::free(r);
    return bytes;
  }
  std::string area(const Geometry& g) { return area(g.x, g.y, g.w, g.h); }

  std::uint32_t pixel(int x, int y) {
    std::string b = area(x, y, 1, 1);
    if (b.size() < 3) return 0xffffffff;
    auto u = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])); };
    return u(2) << 16 | u(1) << 8 | u(0);
  }

  // The desktop behind every window: `left` on the left half, `right` on the right half.
  void paint_halves(std::uint32_t left, std::uint32_t right) {
    xcb_pixmap_t pm = xcb_generate_id(c_);
    xcb_create_pixmap(c_, depth_, pm, root_, width_, height_);
    xcb_gcontext_t gc = xcb_generate_id(c_);
    xcb_create_gc(c_, gc, pm, XCB_GC_FOREGROUND, &left);
    const std::uint16_t half = width_ / 2;
    xcb_rectangle_t r{0, 0, half, height_};
    xcb_poly_fill_rectangle(c_, pm, gc, 1, &r);
    xcb_change_gc(c_, gc, XCB_GC_FOREGROUND, &right);
    r = {static_cast<std::int16_t>(half), 0, static_cast<std::uint16_t>(width_ - half), height_};
    xcb_poly_fill_rectangle(c_, pm, gc, 1, &r);
    xcb_change_window_attributes(c_, root_, XCB_CW_BACK_PIXMAP, &pm);
    xcb_clear_area(c_, 0, root_, 0, 0, 0, 0);
    xcb_free_gc(c_, gc);
    xcb_free_pixmap(c_, pm);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // a round trip
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_;
  std::uint8_t depth_;
  std::uint16_t width_, height_;
};

bool near(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > 8)
      return false;
  return true;
}

// The stage shows the whole desktop shrunk and centred, so its two halves meet at the stage's
// centre; on the real desktop both sample points lie in the left half.
bool stage_shows(Screen& s, const Geometry& g, int scale, std::uint32_t left, std::uint32_t right) {
  const int top = g.y + 100 * scale;  // title bar and stage toolbar
  const int cx = g.x + (g.w - 314 * scale) / 2;
  const int cy = top + (g.h - 100 * scale) / 2;
  return near(s.pixel(cx - 30 * scale, cy), left) && near(s.pixel(cx + 30 * scale, cy), right);
}

// Waits until a window's pixels stop changing (transitions done) and answers them.
std::string settled(Screen& s, const Geometry& g) {
  std::string last = s.area(g), now;
  wait_until([&] {
    std::this_thread::sleep_for(150ms);
    now = s.area(g);
    bool same = now == last;
    last = now;
    return same;
  });
  return last;
}

// The main page in `language` with nothing under the pointer and no transition running (a
// button's colour fades for 160 ms): a state fit to compare pictures of. Quiet pixels alone
// can be a fade the loaded web process has not drawn on from for a while.
bool page_quiet(const std::string& language) {
  return wait_until([&] {
    PageAnswer a = evaluate("main", "document.documentElement.lang === '" + language +
                                        "' && !document.querySelector(':hover') && "
                                        "document.getAnimations().length === 0");
    return a.ok && a.text == "true";
  });
}

// Waits until the page has drawn (more than its background) and settled.
std::string painted(Screen& s, const Geometry& g) {
  wait_until(
      [&] {
        std::string px = s.area(g.x, g.y + g.h / 2, g.w, 1);
        for (std::size_t i = 4; i + 4 <= px.size(); i += 4)
          if (px.compare(i, 3, px, 0, 3) != 0) return true;
        return false;
      },
      30s);
  return settled(s, g);
}

// Waits until a window shows something other than `before`, then until it settles.
std::optional<std::string> changed(Screen& s, const Geometry& g, const std::string& before) {
  if (!wait_until([&] { return s.area(g) != before; })) return std::nullopt;
  return settled(s, g);
}

std::string quiet_settings() {
  std::string text = default_settings_file();
  text.replace(text.find("\"shutter\""), 9, "\"off\"");
  return text;
}

std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
  return out;
}

// "#RRGGBB" of one pixel of an image file, read by ImageMagick.
std::string file_pixel(const fs::path& file, int x, int y) {
  std::string out = run_capture(
      {"convert", file.string() + "[1x1+" + std::to_string(x) + "+" + std::to_string(y) + "]",
       "-format", "#%[hex:p{0,0}]", "info:"});
  return out.substr(0, 7);
}

std::string hex(std::uint32_t rgb) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06X", rgb);
  return buf;
}

// CSS points of the main page (460 x 700), taken from its layout.
struct Point {
  int x, y;
};
constexpr Point kGear{355, 26};
constexpr Point kLanguageEn{364, 194};
constexpr Point kLanguageNl{402, 194};
constexpr Point kShortcutsOpen{230, 392};
constexpr Point kRegionRecorder{359, 146};

// A program with the quiet settings and its save folder inside the test's home.
struct Road {
  explicit Road(int w = 1920, int h = 1080) : p(w, h) {
    mkdir(p.config_dir().c_str(), 0700);
    write_file(p.settings_file(), quiet_settings());
  }
  fs::path save_dir() const { return fs::path(p.home()) / "Pictures" / "Tessvanes"; }
  std::unique_ptr<Child> start(const std::vector<std::string>& args = {},
                               std::map<std::string, std::optional<std::string>> env = {}) {
    env.emplace("XDG_PICTURES_DIR", p.home() + "/Pictures");
    return p.start(args, env);
  }
  Program p;
};

TEST(PagesRoad, LanguageSwitchesAndRecordedShortcutIsStored) {
  Road road;
  Screen screen;
  auto app = road.start();
  auto main = wait_window("(Tess)vane");
  ASSERT_TRUE(main) << app->err();
  ASSERT_EQ(main->w, 460);
  park_pointer();
  std::string english_page = painted(screen, *main);
  shot(road.p.x, "main-1x");

  ASSERT_TRUE(click_until(*main, 1, kGear.x, kGear.y, [&] {
    return screen.area(*main) != english_page;
  })) << "the settings panel did not open";
  park_pointer();
  ASSERT_TRUE(page_quiet("en")) << app->err();
  const std::string english = settled(screen, *main);
  shot(road.p.x, "settings-en-1x");

  click(*main, 1, kLanguageNl.x, kLanguageNl.y);
  ASSERT_TRUE(wait_until([&] {
    return read_file(road.p.settings_file()).find("\"language\": \"nl\"") != std::string::npos;
  })) << app->err();
  park_pointer();
  ASSERT_TRUE(page_quiet("nl")) << app->err();
  auto dutch = changed(screen, *main, english);
  ASSERT_TRUE(dutch) << "no text changed";
  EXPECT_GT(differing(*dutch, english), 1000u);
  shot(road.p.x, "settings-nl-1x");

  click(*main, 1, kLanguageEn.x, kLanguageEn.y);
  ASSERT_TRUE(wait_until([&] {
    return read_file(road.p.settings_file()).find("\"language\": \"en\"") != std::string::npos;
  }));
  park_pointer();
  ASSERT_TRUE(page_quiet("en")) << app->err();
  // Antialiased corners of the marked button may land a few pixels apart; texts are thousands.
  EXPECT_TRUE(wait_until([&] { return differing(screen.area(*main), english) < 50; }))
      << "switching back left Dutch texts behind" << app->err();
  shot(road.p.x, "settings-en-again-1x");

  click(*main, 1, kShortcutsOpen.x, kShortcutsOpen.y);
  click(*main, 1, kRegionRecorder.x, kRegionRecorder.y);
  shot(road.p.x, "shortcuts-listening-1x");
  key("a");  // no modifier: refused, listening goes on
  key("ctrl+alt+9");
  shot(road.p.x, "shortcuts-typed-1x");
  ASSERT_TRUE(wait_until([&] {
    return read_file(road.p.settings_file()).find("\"region\": \"Ctrl+Alt+9\"") !=
           std::string::npos;
  })) << read_file(road.p.settings_file());
  std::string stored = read_file(road.p.settings_file());
  EXPECT_NE(stored.find("\"fixed_region\": \"Ctrl+Shift+2\""), std::string::npos) << stored;
  park_pointer();
  settled(screen, *main);
  shot(road.p.x, "shortcuts-saved-1x");
  EXPECT_TRUE(app->running()) << app->err();
}

TEST(PagesRoad, CardsStartTheirTools) {
  struct Case {
    const char* tool;
    Point card;
    const char* window;
    const char* size;
    bool escape_returns;  // the tool's page closes on Escape and brings the main window back
  };
  const Case cases[] = {
      {"variable", {230, 293}, "(Tess)vane", "1920x1080", true},
      {"region", {127, 417}, "(Tess)vane", "1920x1080", true},
      {"full", {334, 417}, kWorkspace, "1120x760", true},
      {"color", {93, 555}, "(Tess)vane", "1920x1080", true},
      {"magnifier", {230, 555}, "(Tess)vane", "1920x1080", true},
      {"ruler", {367, 555}, "(Tess)vane Pixel Ruler", nullptr, false},
  };
  Road road;
  Screen screen;
  screen.paint_halves(kLeft, kRight);
  auto app = road.start();
  for (const auto& c : cases) {
    auto main = wait_window("(Tess)vane");
    ASSERT_TRUE(main && main->w == 460) << c.tool << app->err();
    painted(screen, *main);
    if (c.escape_returns)  // these tools hide the main window first
      ASSERT_TRUE(click_until(*main, 1, c.card.x, c.card.y, [&] {
        return !road.p.main_window_visible();
      })) << c.tool;
    else
      click(*main, 1, c.card.x, c.card.y);
    ASSERT_TRUE(wait_until([&] { return has_window(road.p, c.window, c.size); }, 30s))
        << c.tool << app->err();
    shot(road.p.x, std::string("tool-") + c.tool);
    if (!c.escape_returns) continue;
    EXPECT_FALSE(road.p.main_window_visible()) << c.tool;
    auto shown = titled_window(c.window);
    ASSERT_TRUE(shown);
    run_capture({"xdotool", "mousemove", "--sync", std::to_string(shown->x + 40),
                 std::to_string(shown->y + shown->h / 2)});
    // Keys count only once the page has started its tool, so press until it answers.
    EXPECT_TRUE(wait_until(
        [&] {
          key("Escape");
          return wait_until([&] { return road.p.main_window_visible(); }, 700ms);
        },
        30s))
        << c.tool;
    EXPECT_TRUE(wait_until([&] { return !has_window(road.p, c.window, c.size); })) << c.tool;
  }
  EXPECT_TRUE(app->running()) << app->err();
}

TEST(PagesRoad, FullscreenPreviewSavesOnEnterAndClosesOnEscape) {
  struct Case {
    const char* key;
    bool saves;
  };
  for (const Case c : {Case{"Return", true}, Case{"Escape", false}}) {
    Road road;
    Screen screen;
    screen.paint_halves(kLeft, kRight);
    auto app = road.start({"--tool", "fullscreen"});
    auto preview = wait_window(kWorkspace);
    ASSERT_TRUE(preview) << c.key << app->err();
    EXPECT_EQ(preview->w, 1120);
    EXPECT_EQ(preview->h, 760);
    EXPECT_TRUE(wait_until([&] { return stage_shows(screen, *preview, 1, kLeft, kRight); }))
        << c.key << ": the stage does not show the capture";
    EXPECT_FALSE(road.p.main_window_visible());
    shot(road.p.x, std::string("preview-1x-") + c.key);

    run_capture({"xdotool", "mousemove", "--sync", std::to_string(preview->x + 200),
                 std::to_string(preview->y + 300)});
    key(c.key);
    EXPECT_TRUE(window_gone(kWorkspace)) << c.key;
    EXPECT_TRUE(wait_until([&] { return road.p.main_window_visible(); }, 20s)) << c.key;
    shot(road.p.x, std::string("after-") + c.key);

    auto saved = files_in(road.save_dir());
    if (!c.saves) {
      EXPECT_TRUE(saved.empty()) << saved.front();
      continue;
    }
    ASSERT_EQ(saved.size(), 1u) << app->err();
    const std::string name = saved[0].filename().string();
    EXPECT_TRUE(name.starts_with("Tessvane_") && name.ends_with(".png")) << name;
    std::string png = read_file(saved[0].string());
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    auto be32 = [&](std::size_t at) {
      std::uint32_t v = 0;
      for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png[at + i]);
      return v;
    };
    EXPECT_EQ(be32(16), 1920u);
    EXPECT_EQ(be32(20), 1080u);
    EXPECT_EQ(static_cast<int>(png[25]), 6) << "not RGBA";
    EXPECT_EQ(file_pixel(saved[0], 100, 540), hex(kLeft));
    EXPECT_EQ(file_pixel(saved[0], 1800, 540), hex(kRight));
  }
}

TEST(PagesRoad, BothPagesAtDoubleScale) {
  Road road(2560, 1600);
  Screen screen;
  screen.paint_halves(kLeft, kRight);
  auto app = road.start({}, {{"GDK_SCALE", "2"}});
  auto main = wait_window("(Tess)vane");
  ASSERT_TRUE(main) << app->err();
  EXPECT_EQ(main->w, 920);
  EXPECT_EQ(main->h, 1400);
  park_pointer();
  std::string page = painted(screen, *main);
  shot(road.p.x, "main-2x");
  EXPECT_TRUE(click_until(*main, 2, kGear.x, kGear.y, [&] { return screen.area(*main) != page; }))
      << "the settings panel did not open";
  park_pointer();
  settled(screen, *main);
  shot(road.p.x, "settings-2x");

  auto second = road.start({"--tool", "fullscreen"}, {{"GDK_SCALE", "2"}});
  EXPECT_EQ(second->wait(20s), 0) << second->err();
  auto preview = wait_window(kWorkspace);
  ASSERT_TRUE(preview) << app->err();
  EXPECT_EQ(preview->w, 2240);
  EXPECT_EQ(preview->h, 1520);
  EXPECT_TRUE(wait_until([&] { return stage_shows(screen, *preview, 2, kLeft, kRight); }))
      << "the stage does not show the capture";
  park_pointer();
  settled(screen, *preview);
  shot(road.p.x, "preview-2x");
}

// Time from the preview's cache file being written (open_preview follows at once) to the
// capture visible on the stage, for a 3840 x 2160 desktop: at the first launch, as a reload of
// the open workspace, and as a new workspace window of the running program.
TEST(PagesRoad, PreviewOfA4kCaptureIsPaintedQuickly) {
  Road road(3840, 2160);
  Screen screen;
  const fs::path frames = fs::path(road.p.cache_dir()) / "frames";
  fs::create_directories(frames);
  int fd = inotify_init1(IN_NONBLOCK);
  inotify_add_watch(fd, frames.c_str(), IN_CLOSE_WRITE);
  auto preview_written = [&] {
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    bool seen = false;
    while ((n = read(fd, buf, sizeof buf)) > 0)
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        if (e->len && std::string(e->name).starts_with("preview-")) seen = true;
        p += sizeof(inotify_event) + e->len;
      }
    return seen;
  };

  auto measure = [&](std::uint32_t left, std::uint32_t right, Child& launch) -> double {
    std::optional<Clock::time_point> written;
    std::optional<Geometry> g;
    bool painted = wait_until(
        [&] {
          if (!written && preview_written()) written = Clock::now();
          if (!written) return false;
          if (!g) g = titled_window(kWorkspace);
          return g && stage_shows(screen, *g, 1, left, right);
        },
        60s);
    EXPECT_TRUE(painted) << launch.err();
    return painted ? std::chrono::duration<double, std::milli>(Clock::now() - *written).count()
                   : -1;
  };

  screen.paint_halves(kLeft, kRight);
  auto app = road.start({"--tool", "fullscreen"});
  double first = measure(kLeft, kRight, *app);
  shot(road.p.x, "preview-4k");

  // The second capture swaps the halves, so the old picture can't pass for the new one.
  screen.paint_halves(kRight, kLeft);
  auto again = road.start({"--tool", "fullscreen"});
  double reload = measure(kRight, kLeft, *app);
  EXPECT_EQ(again->wait(20s), 0);

  // Escape closes the workspace; the next capture opens a new one in the running program.
  key("Escape");
  ASSERT_TRUE(window_gone(kWorkspace));
  ASSERT_TRUE(wait_until([&] { return road.p.main_window_visible(); }, 20s));
  screen.paint_halves(kLeft, kRight);
  auto third = road.start({"--tool", "fullscreen"});
  double reopened = measure(kLeft, kRight, *app);
  close(fd);

  std::printf(
      "preview painted after open_preview: first launch %.0f ms, reload %.0f ms, new window "
      "%.0f ms\n",
      first, reload, reopened);
  RecordProperty("first_launch_ms", static_cast<int>(first));
  RecordProperty("reload_ms", static_cast<int>(reload));
  RecordProperty("new_window_ms", static_cast<int>(reopened));
  EXPECT_EQ(third->wait(20s), 0);
}

}  // namespace
}  // namespace tess::test
