// The capture overlay on a desktop with a panel: under a real window manager (openbox) with a
// dock that reserves the top rows, the overlay still lies over the whole monitor, above the
// panel, and a region can start in the panel's rows.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/image_decode.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "harness/window_manager.hpp"
#include "linux/x11_test_screen.hpp"

namespace tess::test {
namespace {

namespace fs = std::filesystem;

constexpr int kPanel = 30;                 // rows the dock covers and reserves
constexpr std::uint32_t kDock = 0x3366cc;  // its colour

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

Rgb pattern_at(int x, int y) {
  std::uint8_t c[3];
  pattern_rgb(x, y, c);
  return {c[0], c[1], c[2]};
}

constexpr Rgb kDockRgb{int(kDock >> 16) & 255, int(kDock >> 8) & 255, int(kDock) & 255};

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

// A panel along the top of the screen as desktops have them: a dock window whose strut keeps
// normal windows out of its rows. It lives as long as its connection.
class Dock {
 public:
  explicit Dock(int width) : c_(xcb_connect(nullptr, nullptr)) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    root_ = screen->root;
    xcb_window_t w = w_ = xcb_generate_id(c_);
    const std::uint32_t back = kDock;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, std::uint16_t(width), kPanel,
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      &back);
    const xcb_atom_t dock = atom(c_, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom(c_, "_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 1, &dock);
    // left, right, top, bottom, then the start and end of each along its edge.
    const std::array<std::uint32_t, 12> strut{
        0, 0, kPanel, 0, 0, 0, 0, 0, 0, std::uint32_t(width - 1), 0, 0};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom(c_, "_NET_WM_STRUT_PARTIAL"),
                        XCB_ATOM_CARDINAL, 32, 12, strut.data());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom(c_, "_NET_WM_STRUT"), XCB_ATOM_CARDINAL,
                        32, 4, strut.data());
    // Placed where asked (user position and size), not where the window manager likes.
    std::array<std::uint32_t, 18> hints{};
    hints[0] = 1 | 2;
    hints[3] = std::uint32_t(width);
    hints[4] = kPanel;
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints.data());
    xcb_map_window(c_, w);
    xcb_flush(c_);
  }
  ~Dock() { xcb_disconnect(c_); }
  Dock(const Dock&) = delete;
  Dock& operator=(const Dock&) = delete;

  // Hides and comes back, as a panel does when it restarts or unhides; answers once the
  // window manager manages it again.
  bool come_back() {
    xcb_unmap_window(c_, w_);
    xcb_flush(c_);
    if (!wait_until([&] { return !listed(); })) return false;
    xcb_map_window(c_, w_);
    xcb_flush(c_);
    return wait_until([&] { return listed(); });
  }

 private:
  bool listed() const {
    char id[16];
    std::snprintf(id, sizeof id, "0x%x", w_);
    return run_capture({"xprop", "-root", "_NET_CLIENT_LIST"}).find(id) != std::string::npos;
  }

  xcb_connection_t* c_;
  xcb_window_t root_ = 0, w_ = 0;
};

Rgb screen_pixel(TestScreen& s, int x, int y) {
  auto* reply =
      xcb_get_image_reply(s.connection(),
                          xcb_get_image(s.connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, s.root(),
                                        std::int16_t(x), std::int16_t(y), 1, 1, ~0u),
                          nullptr);
  Rgb out{-1, -1, -1};
  if (reply && xcb_get_image_data_length(reply) >= 3) {
    const std::uint8_t* p = xcb_get_image_data(reply);
    out = {p[2], p[1], p[0]};
  }
  std::free(reply);
  return out;
}

// Outside a region frame the overlay dims the frozen picture by rgba(8,9,10,.57).
bool dimmed(Rgb got, Rgb was) {
  auto near = [](int g, int w, int shade) {
    return std::abs(g - (w * 43 + shade * 57) / 100) <= 3;
  };
  return near(got.r, was.r, 8) && near(got.g, was.g, 9) && near(got.b, was.b, 10);
}

void xdo(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  run_capture(argv);
}

std::optional<Picture> wait_preview(const Program& p) {
  std::optional<Picture> got;
  wait_until(
      [&] {
        std::error_code ec;
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(p.cache_dir() + "/frames", ec))
          if (e.path().filename().string().rfind("preview-", 0) == 0) files.push_back(e.path());
        if (files.size() != 1) return false;
        auto decoded = image::decode_file(files[0]);
        if (!decoded) return false;
        got = std::move(*decoded);
        return true;
      },
      30s);
  return got;
}

TEST(OverlayPanels, TheOverlayCoversTheMonitorAndItsPanel) {
  if (!has_program("openbox")) GTEST_SKIP() << "openbox is not installed (scripts/install-deps)";
  Program p;
  WindowManager wm;
  ASSERT_TRUE(wm.ready()) << "openbox did not take the display";
  TestScreen screen;
  screen.show_pattern();
  Dock dock(screen.width());
  // The window manager has taken the strut: its work area starts below the panel.
  ASSERT_TRUE(wait_until(
      [] {
        return run_capture({"xprop", "-root", "_NET_WORKAREA"}).find("= 0, 30, 1920, 1050") !=
               std::string::npos;
      },
      30s))
      << run_capture({"xprop", "-root", "_NET_WORKAREA"});
  ASSERT_TRUE(wait_until([&] { return screen_pixel(screen, 500, 10) == kDockRgb; }));

  xdo({"mousemove", "1900", "600"});
  auto app = p.start({"--tool", "region"});
  // The region tools' panel is drawn at the bottom left once the overlay is up.
  ASSERT_TRUE(wait_until(
      [&] {
        return screen_pixel(screen, 1500, 300) == pattern_at(1500, 300) &&
               !(screen_pixel(screen, 110, 1040) == pattern_at(110, 1040));
      },
      60s))
      << app->err();
  std::optional<WindowGeometry> overlay;
  EXPECT_TRUE(wait_until(
      [&] {
        overlay = visible_window("\\(Tess\\)vane");
        return overlay && overlay->x == 0 && overlay->y == 0 && overlay->w == 1920 &&
               overlay->h == 1080;
      },
      10s))
      << (overlay ? std::to_string(overlay->x) + "," + std::to_string(overlay->y) + " " +
                        std::to_string(overlay->w) + "x" + std::to_string(overlay->h)
                  : "no overlay");

  // A panel that comes back while the overlay is up stays below it too.
  ASSERT_TRUE(dock.come_back());
  // A region from the panel's rows: the first click lands on the overlay, not on the panel.
  xdo({"mousemove", "100", "4", "click", "1"});
  xdo({"mousemove", "250", "64"});
  // Outside the frame the frozen panel is dimmed: the overlay lies above the live one.
  EXPECT_TRUE(wait_until([&] { return dimmed(screen_pixel(screen, 1000, 10), kDockRgb); }))
      << "the panel stays above the overlay";
  xdo({"mousemove", "300", "104", "click", "1"});
  auto pic = wait_preview(p);
  ASSERT_TRUE(pic) << app->err();
  EXPECT_EQ(pic->width, 200u);
  EXPECT_EQ(pic->height, 100u);
  // The frozen screen was cut where the clicks were: the panel's rows, then the desktop.
  std::size_t bad = 0;
  for (std::uint32_t y = 0; y < pic->height; ++y)
    for (std::uint32_t x = 0; x < pic->width; ++x) {
      const std::uint8_t* px = &pic->rgba[(std::size_t{y} * pic->width + x) * 4];
      const int sy = 4 + int(y), sx = 100 + int(x);
      const Rgb want = sy < kPanel ? kDockRgb : pattern_at(sx, sy);
      bad += !(Rgb{px[0], px[1], px[2]} == want);
    }
  EXPECT_EQ(bad, 0u);
  EXPECT_TRUE(app->running()) << app->err();
}

}  // namespace
}  // namespace tess::test
