// The capture overlay on a desktop with a panel: under a real window manager (openbox) with a
// dock that reserves the top rows, and on sway with its bar, the overlay still lies over the
// whole monitor, above the panel, and a region can start in the panel's rows.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "command_hook_client.hpp"
#include "core/image_decode.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "harness/window_manager.hpp"
#include "linux/sway_support.hpp"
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

// Pixels of `pic`, cut at (left, top) of the screen, that differ from what `want` says the
// screen held there.
std::size_t mismatches(const Picture& pic, int left, int top,
                       const std::function<Rgb(int x, int y)>& want) {
  std::size_t bad = 0;
  for (std::uint32_t y = 0; y < pic.height; ++y)
    for (std::uint32_t x = 0; x < pic.width; ++x) {
      const std::uint8_t* px = &pic.rgba[(std::size_t{y} * pic.width + x) * 4];
      bad += !(Rgb{px[0], px[1], px[2]} == want(left + int(x), top + int(y)));
    }
  return bad;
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

  // The window manager holds it full screen: it keeps panels off it and won't move it.
  EXPECT_TRUE(wait_until([] {
    const std::string id = search_visible_windows("^\\(Tess\\)vane$");
    return !id.empty() &&
           run_capture({"xprop", "-id", id.substr(0, id.find('\n')), "_NET_WM_STATE"})
                   .find("_NET_WM_STATE_FULLSCREEN") != std::string::npos;
  })) << "the overlay is not full screen";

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
  EXPECT_EQ(mismatches(*pic, 100, 4,
                       [](int x, int y) { return y < kPanel ? kDockRgb : pattern_at(x, y); }),
            0u);
  EXPECT_TRUE(app->running()) << app->err();
}

// sway with its bar along the top, the program on sway's XWayland as it runs there. sway keeps
// the bar's rows out of the space it gives normal windows, floating ones too; only a full-screen
// window has the whole output, bar's rows included.
class OverlayPanelsSway : public ::testing::Test {
 protected:
  static constexpr int kWidth = 1280, kHeight = 720;
  static constexpr Rgb kDesktop{0x11, 0x22, 0x33};

  void SetUp() override {
    for (const char* program : {"sway", "swaybar", "Xwayland", "grim", "python3"})
      if (!has_program(program)) GTEST_SKIP() << "no " << program << " (scripts/install-deps)";
    sway_.emplace(
        "output HEADLESS-1 mode 1280x720 position 0 0 bg #112233 solid_color\n"
        "output HEADLESS-2 disable\n"
        "bar {\n  position top\n  height " +
            std::to_string(kPanel) +
            "\n  workspace_buttons no\n  tray_output none\n"
            "  colors {\n    background #3366cc\n  }\n}\n",
        true);
    wayland_ = sway_->runtime_dir() + "/" + sway_->display();
    // sway opens XWayland's display a moment after its Wayland one.
    ASSERT_TRUE(wait_until([&] { return !(x_display_ = sway_->x_display()).empty(); }))
        << sway_->log();
    // The seat has no pointer until a device joins it; the cursor commands below need one.
    pointer_ = std::make_unique<Child>(std::vector<std::string>{
        "python3", source_dir() + "/backend/tests/linux/virtual_pointer.py", wayland_});
    ASSERT_TRUE(wait_until([&] { return pointer_->out() == "ready\n" || !pointer_->running(); }))
        << pointer_->err();
    ASSERT_EQ(pointer_->out(), "ready\n") << pointer_->err();
    // The bar is up once sway has taken its rows from the workspace, and drawn once grim sees it.
    ASSERT_TRUE(wait_until(
        [&] {
          auto spaces =
              nlohmann::json::parse(sway_->swaymsg({"-t", "get_workspaces"}), nullptr, false);
          return spaces.is_array() && spaces.size() == 1 && spaces[0]["rect"]["y"] == kPanel;
        },
        20s))
        << sway_->log();
    ASSERT_TRUE(wait_until([&] { return grim_pixel(500, 10) == kDockRgb; }, 20s)) << sway_->log();
  }

  // What the output shows at a point, through grim.
  std::optional<Rgb> grim_pixel(int x, int y) {
    const std::string file = shots_.path() + "/pixel.png";
    int status = -1;
    {
      ScopedEnv display("WAYLAND_DISPLAY", wayland_);
      run_capture({"grim", "-g", std::to_string(x) + "," + std::to_string(y) + " 1x1", file},
                  &status);
    }
    auto shot = image::decode_file(file);
    fs::remove(file);
    if (status != 0 || !shot || shot->rgba.size() < 3) return std::nullopt;
    return Rgb{shot->rgba[0], shot->rgba[1], shot->rgba[2]};
  }

  void cursor(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"seat", "seat0", "cursor"};
    argv.insert(argv.end(), args.begin(), args.end());
    int status = -1;
    std::string out = sway_->swaymsg(argv, &status);
    ASSERT_EQ(status, 0) << out;
  }
  void click(int x, int y) {
    cursor({"set", std::to_string(x), std::to_string(y)});
    cursor({"press", "button1"});
    cursor({"release", "button1"});
  }

  // sway's rectangle of the X window titled "(Tess)vane", and its full-screen mode.
  std::optional<nlohmann::json> overlay_node() {
    auto tree = nlohmann::json::parse(sway_->swaymsg({"-t", "get_tree"}), nullptr, false);
    std::optional<nlohmann::json> found;
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& node) {
      if (node.value("shell", "") == "xwayland" && node.value("name", "") == "(Tess)vane")
        found = node;
      for (const char* children : {"nodes", "floating_nodes"})
        if (node.contains(children))
          for (const auto& child : node[children]) walk(child);
    };
    walk(tree);
    return found;
  }

  Program p_{kWidth, kHeight};
  std::optional<HeadlessSway> sway_;
  std::string wayland_, x_display_;
  std::unique_ptr<Child> pointer_;
  TempDir shots_;
};

TEST_F(OverlayPanelsSway, TheOverlayCoversTheOutputAndItsBar) {
  cursor({"set", "1200", "600"});
  const long long asked = epoch_ms();
  auto app =
      p_.start({"--tool", "region"}, {{"WAYLAND_DISPLAY", wayland_}, {"DISPLAY", x_display_}});
  ASSERT_TRUE(wait_until([&] { return tool_running(asked); }, 60s)) << app->err();
  std::optional<nlohmann::json> node;
  EXPECT_TRUE(wait_until(
      [&] {
        node = overlay_node();
        return node && (*node)["fullscreen_mode"] == 1 &&
               (*node)["rect"] ==
                   nlohmann::json{{"x", 0}, {"y", 0}, {"width", kWidth}, {"height", kHeight}};
      },
      10s))
      << (node ? node->dump() : "no overlay in sway's tree") << app->err();

  // A region from the bar's rows: the first click lands on the overlay, not on the bar.
  click(100, 4);
  cursor({"set", "250", "64"});
  // Outside the frame the frozen bar is dimmed: the overlay lies above the live one.
  EXPECT_TRUE(wait_until([&] {
    auto got = grim_pixel(1000, 10);
    return got && dimmed(*got, kDockRgb);
  })) << "the bar stays above the overlay";
  click(300, 104);
  auto pic = wait_preview(p_);
  ASSERT_TRUE(pic) << app->err();
  EXPECT_EQ(pic->width, 200u);
  EXPECT_EQ(pic->height, 100u);
  EXPECT_EQ(mismatches(*pic, 100, 4, [](int, int y) { return y < kPanel ? kDockRgb : kDesktop; }),
            0u);
  EXPECT_TRUE(app->running()) << app->err();
}

}  // namespace
}  // namespace tess::test
