// What the shell gives back once nothing of the program has been on screen for a while.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "shell/test_app.hpp"

namespace tess::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Resident kB of this process's System V segments: cairo's pool of uploads to the X server.
long upload_pool_kb() {
  std::ifstream smaps("/proc/self/smaps");
  long kb = 0;
  bool pool = false;
  for (std::string line; std::getline(smaps, line);) {
    if (line.find('-') != std::string::npos && line.find(" /SYSV") != std::string::npos)
      pool = true;
    else if (line.rfind("Rss:", 0) == 0 && pool)
      kb += std::atol(line.c_str() + 4);
    else if (line.rfind("VmFlags:", 0) == 0)
      pool = false;
  }
  return kb;
}

// The screen's pixels inside `g`, as the X server holds them.
std::vector<std::uint8_t> screen_pixels(const WindowGeometry& g) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto* image = xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(g.x), std::int16_t(g.y),
                    std::uint16_t(g.w), std::uint16_t(g.h), ~0u),
      nullptr);
  std::vector<std::uint8_t> out;
  if (image) {
    const std::uint8_t* data = xcb_get_image_data(image);
    out.assign(data, data + xcb_get_image_data_length(image));
  }
  std::free(image);
  xcb_disconnect(c);
  return out;
}

class Idle : public ShellTest {};

// The release comes a quiet period after the last window hid, never while one is shown; the
// upload pool's pages go with it, and a window shown again paints as before.
TEST_F(Idle, ReleaseFollowsTheQuietAfterTheLastWindowAndFreesTheUploadPool) {
  constexpr auto quiet = 300ms;
  std::atomic<int> releases{0};
  std::atomic<Clock::rep> released_at{0};
  shell::Handlers handlers;
  handlers.commands = [](std::string_view, std::string_view, std::string_view) {
    return Result<std::string>(std::string("null"));
  };
  handlers.setup = [&](shell::App app) -> Status {
    app.when_idle(quiet, {"main"}, [&] {
      released_at = Clock::now().time_since_epoch().count();
      ++releases;
    });
    app.spawn_blocking([&, app]() mutable {
      auto main = app.window("main");
      // Nothing is shown from the start.
      EXPECT_TRUE(wait_until([&] { return releases == 1; }));
      (void)main->set_size(1280, 720);
      (void)main->show();
      std::optional<WindowGeometry> shown;
      std::vector<std::uint8_t> before;
      // The page has loaded, with its fonts, before its picture can be its last one; a busy
      // machine may hold a half-drawn one still between two looks.
      auto loaded = std::make_shared<std::atomic<bool>>(false);
      // Shown for well over the quiet period, until the loaded page's picture has settled.
      auto stable_since = Clock::now();
      const bool settled = wait_until(
          [&] {
            if (!*loaded)
              (void)main->eval_json(
                  "document.readyState === 'complete' && document.fonts.status === 'loaded'",
                  [loaded](Result<std::string> r) {
                    if (r && *r == "true") *loaded = true;
                  });
            if (!shown && !(shown = visible_window("^\\(Tess\\)vane$"))) return false;
            auto now = screen_pixels(*shown);
            const bool drawn = now.size() > 8 && std::any_of(now.begin(), now.end(),
                                                             [&](auto b) { return b != now[0]; });
            if (!*loaded || !drawn || now != before) stable_since = Clock::now();
            before = std::move(now);
            return Clock::now() - stable_since > 3 * quiet;
          },
          60s);
      if (!settled) {
        ADD_FAILURE() << "the window did not show a settled picture";
        app.exit(1);
        return;
      }
      EXPECT_EQ(releases, 1) << "released while a window was shown";
      // Cairo sizes its pool for the latest upload: a small repaint after the first picture
      // (a late font on a busy machine) leaves a small one. A repaint of the whole window right
      // before the hide makes it a window's worth.
      const auto settled_picture = before;
      (void)main->eval_json("document.documentElement.style.filter = 'invert(1)', true",
                            [](Result<std::string>) {});
      EXPECT_TRUE(wait_until([&] {
        auto now = screen_pixels(*shown);
        const bool repainted = now != settled_picture && now == before;
        before = std::move(now);
        return repainted;
      })) << "the window did not repaint";
      const long pool_shown = upload_pool_kb();
      EXPECT_GE(pool_shown, 1280 * 720 * 4 / 1024) << "no upload pool to give back";

      (void)main->hide();
      const auto hidden = Clock::now();
      EXPECT_TRUE(wait_until([&] { return releases == 2; }));
      EXPECT_GE(Clock::time_point(Clock::duration(released_at.load())) - hidden, quiet);
      EXPECT_LT(upload_pool_kb(), pool_shown / 8);

      (void)main->show();
      EXPECT_TRUE(wait_until([&] { return screen_pixels(*shown) == before; }))
          << "the window came back with another picture";
      app.exit(0);
    });
    return {};
  };
  EXPECT_EQ(run_app(test_config("/tmp"), handlers, std::chrono::seconds(150)), 0);
}

}  // namespace
}  // namespace tess::test
