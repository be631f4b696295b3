// The ruler's pages in the real program: the ruler draws its scales and readout, a right click
// opens the settings card, a click on the card turns the ruler upright through the settings
// file, and Escape closes both. Screenshots of every step land in <build>/ruler-road/.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "harness/screen_shot.hpp"
#include "harness/window_manager.hpp"

namespace tess::test {
namespace {

namespace fs = std::filesystem;

const char* kRuler = "\\(Tess\\)vane Pixel Ruler";
const char* kCard = "\\(Tess\\)vane Pixel Ruler Settings";

using Geometry = WindowGeometry;

std::optional<Geometry> wait_window(const std::string& title, const char* size = nullptr) {
  std::optional<Geometry> g;
  wait_until(
      [&] {
        g = visible_window(title);
        return g && (!size || std::to_string(g->w) + "x" + std::to_string(g->h) == size);
      },
      30s);
  return g;
}

void shot(const XServer& x, const std::string& name) {
  fs::create_directories(fs::path(TESS_BINARY_DIR) / "ruler-road");
  save_screen(std::string(TESS_BINARY_DIR) + "/ruler-road/" + name + ".png", x.display());
}

void pointer_to(int x, int y) {
  run_capture({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)});
}

void click_at(int x, int y, int button = 1) {
  pointer_to(x, y);
  run_capture({"xdotool", "click", std::to_string(button)});
}

struct Rgb {
  int r, g, b;
};

// One pixel of the root window (the screen as shown).
Rgb screen_pixel(int x, int y) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto* r = xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), 1, 1, ~0u),
      nullptr);
  Rgb out{-1, -1, -1};
  if (r && xcb_get_image_data_length(r) >= 3) {
    const std::uint8_t* p = xcb_get_image_data(r);
    out = {p[2], p[1], p[0]};
  }
  std::free(r);
  xcb_disconnect(c);
  return out;
}

// The ruler's yellow, anywhere along its gradient from #f9e69a to #eecf68.
bool ruler_yellow(Rgb p) {
  return p.r >= 0xe6 && p.g >= 0xc8 && p.g <= 0xec && p.b >= 0x60 && p.b <= 0xa2;
}
// Scale ink or the readout: far darker than the yellow.
bool dark(Rgb p) {
  return p.r >= 0 && p.r < 0xa0 && p.g < 0xa0;
}

// Dark pixels along one screen row between two x positions.
int dark_in_row(int y, int x0, int x1) {
  int n = 0;
  for (int x = x0; x < x1; ++x) n += dark(screen_pixel(x, y));
  return n;
}

std::string settings_text(const Program& p) {
  return read_file(p.settings_file());
}

TEST(RulerRoad, TheRulerDrawsItsScalesAndTheCardTurnsItUpright) {
  Program p;
  mkdir(p.config_dir().c_str(), 0700);
  write_file(p.settings_file(), default_settings_file());
  auto app = p.start({"--tool", "ruler"});
  auto ruler = wait_window(kRuler, "820x64");
  ASSERT_TRUE(ruler) << app->err();
  const Geometry r = *ruler;

  // The page fills the window with its yellow and draws an edge line along the top and the
  // bottom: the scales are there once the settings have arrived.
  pointer_to(0, 0);
  ASSERT_TRUE(wait_until(
      [&] {
        return ruler_yellow(screen_pixel(r.x + 700, r.y + r.h / 2)) &&
               dark(screen_pixel(r.x + 700, r.y)) && dark(screen_pixel(r.x + 700, r.y + r.h - 1));
      },
      30s))
      << app->err();
  // Pixel ticks every 10 pixels along the bottom (79 of them left of the close button's column),
  // millimetre ticks along the top.
  EXPECT_GE(dark_in_row(r.y + r.h - 4, r.x, r.x + r.w - 40), 78);
  EXPECT_GE(dark_in_row(r.y + 3, r.x, r.x + r.w - 40), 40);
  shot(p.x, "1-ruler");

  // The readout follows the pointer: a dark plate centred on it, half-way down the ruler.
  const int mid = r.y + r.h / 2;
  EXPECT_EQ(dark_in_row(mid, r.x + 360, r.x + 460), 0);
  pointer_to(r.x + 410, r.y + 20);
  EXPECT_TRUE(wait_until([&] { return dark_in_row(mid, r.x + 370, r.x + 450) > 40; }, 10s))
      << "no readout under the pointer";
  shot(p.x, "2-readout");
  // It hides when the pointer leaves the ruler.
  pointer_to(r.x + 410, r.y - 40);
  EXPECT_TRUE(wait_until([&] { return dark_in_row(mid, r.x + 360, r.x + 460) == 0; }, 10s))
      << "the readout stayed after the pointer left";

  // A right click opens the card beside it (12 pixels right of and below the click).
  const int click_x = r.x + 600, click_y = r.y + 30;
  std::optional<Geometry> card;
  ASSERT_TRUE(wait_until(
      [&] {
        click_at(click_x, click_y, 3);
        return wait_until([&] { return (card = visible_window(kCard)).has_value(); }, 3s);
      },
      30s))
      << app->err();
  EXPECT_EQ(card->x, click_x + 12);
  EXPECT_EQ(card->y, click_y + 12);
  EXPECT_EQ(card->w, 330);
  EXPECT_EQ(card->h, 436);
  const Geometry c = *card;
  // The card's green mark on "Horizontal" once its settings have arrived.
  auto green = [](Rgb px) { return px.r < 0x80 && px.g > 0xe0 && px.b > 0x70 && px.b < 0xa0; };
  ASSERT_TRUE(wait_until([&] { return green(screen_pixel(c.x + 40, c.y + 70)); }, 30s))
      << "the orientation is not marked";
  shot(p.x, "3-card");

  // "Vertical" (the right orientation button): stored in the file, the ruler turns upright.
  ASSERT_TRUE(wait_until(
      [&] {
        click_at(c.x + 290, c.y + 70);
        return wait_until(
            [&] {
              return settings_text(p).find("\"ruler_horizontal\": false") != std::string::npos;
            },
            3s);
      },
      30s))
      << settings_text(p) << app->err();
  const std::string stored = settings_text(p);
  EXPECT_NE(stored.find("\"ruler_length\": 820"), std::string::npos) << stored;
  EXPECT_NE(stored.find("\"ruler_thickness\": 64"), std::string::npos) << stored;
  auto upright = wait_window(kRuler, "64x820");
  ASSERT_TRUE(upright) << app->err();
  const Geometry u = *upright;
  // The reloaded page draws the scales down the left and right edges.
  pointer_to(c.x + 200, c.y + 300);
  EXPECT_TRUE(wait_until(
      [&] {
        const int y = std::min(u.y + 300, 1079);
        return ruler_yellow(screen_pixel(u.x + u.w / 2, y)) && dark(screen_pixel(u.x, y)) &&
               dark(screen_pixel(u.x + u.w - 1, y));
      },
      30s))
      << app->err();
  EXPECT_TRUE(wait_until([&] { return green(screen_pixel(c.x + 290, c.y + 70)); }, 10s))
      << "the card does not mark Vertical";
  shot(p.x, "4-upright");

  // Escape in the card brings the main window back and closes the ruler and the card.
  pointer_to(c.x + 160, c.y + 400);
  EXPECT_TRUE(wait_until(
      [&] {
        run_capture({"xdotool", "key", "Escape"});
        return wait_until([&] { return p.main_window_visible(); }, 1s);
      },
      30s))
      << app->err();
  EXPECT_TRUE(wait_until([&] { return !visible_window(kRuler) && !visible_window(kCard); }, 10s));
  shot(p.x, "5-closed");
  EXPECT_TRUE(app->running()) << app->err();
}

// A double press on the scale, under a window manager that maximises on request: the ruler
// keeps its size, so its page has no new size to store as the ruler's length and thickness.
TEST(RulerRoad, ADoublePressOnTheScaleDoesNotMaximiseTheRuler) {
  if (!has_program("openbox")) GTEST_SKIP() << "openbox is not installed (scripts/install-deps)";
  Program p;
  WindowManager wm;
  ASSERT_TRUE(wm.ready()) << "openbox did not take the display";
  mkdir(p.config_dir().c_str(), 0700);
  write_file(p.settings_file(), default_settings_file());
  auto app = p.start({"--tool", "ruler"});
  auto ruler = wait_window(kRuler, "820x64");
  ASSERT_TRUE(ruler) << app->err();
  auto xid = visible_window_id(kRuler);
  ASSERT_TRUE(xid);
  const Geometry r = *ruler;
  pointer_to(0, 0);
  ASSERT_TRUE(wait_until([&] { return dark(screen_pixel(r.x + 700, r.y)); }, 30s)) << app->err();

  EXPECT_FALSE(offers_maximise(*xid)) << window_property(*xid, "_MOTIF_WM_HINTS");
  pointer_to(r.x + 300, r.y + 20);
  run_capture({"xdotool", "click", "--repeat", "2", "--delay", "120", "1"});
  EXPECT_FALSE(wait_until(
      [&] {
        auto now = visible_window(kRuler);
        return maximized(*xid) || (now && (now->w != r.w || now->h != r.h));
      },
      3s))
      << "the ruler grew";
  // The same press point still drags the ruler: the double press did reach the scale.
  run_capture({"xdotool", "mousedown", "1", "sleep", "0.5", "mousemove", std::to_string(r.x + 360),
               std::to_string(r.y + 60), "sleep", "0.2", "mouseup", "1"});
  std::optional<Geometry> moved;
  EXPECT_TRUE(wait_until(
      [&] {
        moved = visible_window(kRuler);
        return moved && moved->x != r.x;
      },
      10s));
  ASSERT_TRUE(moved);
  EXPECT_EQ(std::to_string(moved->w) + "x" + std::to_string(moved->h), "820x64");
  const std::string stored = settings_text(p);
  EXPECT_NE(stored.find("\"ruler_length\": 820"), std::string::npos) << stored;
  EXPECT_NE(stored.find("\"ruler_thickness\": 64"), std::string::npos) << stored;
  shot(p.x, "6-double-press");
  EXPECT_TRUE(app->running()) << app->err();
}

}  // namespace
}  // namespace tess::test
