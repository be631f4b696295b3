// What the shell gives back once nothing of the program has been on screen for a while.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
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

// The web process this test process started, or 0. Each thread lists the children it started.
pid_t web_process() {
  std::error_code e;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", e)) {
    std::istringstream children(read_file(task.path().string() + "/children"));
    for (pid_t pid; children >> pid;)
      if (read_file("/proc/" + std::to_string(pid) + "/comm").rfind("WebKitWebProces", 0) == 0)
        return pid;
  }
  return 0;
}

struct BrkHeap {
  long rss_kb = 0;
  bool collapsible = false;  // the kernel may still make some of it huge pages
};

BrkHeap brk_heap(pid_t pid) {
  std::istringstream smaps(read_file("/proc/" + std::to_string(pid) + "/smaps"));
  BrkHeap heap;
  bool in_heap = false;
  for (std::string line; std::getline(smaps, line);) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
        line.find('-') < line.find(' '))
      in_heap = line.find("[heap]") != std::string::npos;
    else if (in_heap && line.rfind("Rss:", 0) == 0)
      heap.rss_kb += std::atol(line.c_str() + 4);
    else if (in_heap && line.rfind("THPeligible:", 0) == 0 && std::atoi(line.c_str() + 12) == 1)
      heap.collapsible = true;
  }
  return heap;
}

bool huge_pages_possible() {
  return read_file("/sys/kernel/mm/transparent_hugepage/enabled").find("[never]") ==
         std::string::npos;
}

class Idle : public ShellTest {};

// The web process's heap, trimmed by a release, stays trimmed: the kernel's background
// collapsing of huge pages must not fill the freed pages in again a few seconds later. The
// web process runs with the C library's huge pages, as the program starts it.
TEST_F(Idle, WebHeapStaysTrimmedAfterARelease) {
  if (!huge_pages_possible()) GTEST_SKIP() << "this kernel makes no huge pages";
  ScopedEnv malloc_env("Malloc", "1");
  ScopedEnv tunables_env("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1");
  std::atomic<bool> filled{false};
  shell::Handlers handlers;
  handlers.commands = with_probe(
      [&](std::string_view command, std::string_view, std::string_view) -> Result<std::string> {
        if (command == "filled") filled = true;
        return std::string("null");
      });
  handlers.setup = [&](shell::App app) -> Status {
    app.when_idle(std::chrono::hours(1), {"main"}, [] {});
    // 40 MB in small blocks on the heap, of which one in 64 stays: a survivor every 64 kB.
    when_loaded(app, "main",
                "const keep = []; let junk = [];"
                "for (let i = 0; i < 40000; ++i) {"
                "  const b = new ArrayBuffer(1000); new Uint8Array(b).fill(1);"
                "  (i % 64 ? junk : keep).push(b); }"
                "window.__keep = keep; junk = null; nativeBridge.invoke('filled');");
    app.spawn_blocking([&, app]() mutable {
      const pid_t web = wait_until([&] { return filled.load(); }, 60s) ? web_process() : 0;
      if (!web) {
        ADD_FAILURE() << "the page did not fill its heap";
        app.exit(1);
        return;
      }
      const long filled_kb = brk_heap(web).rss_kb;
      EXPECT_GT(filled_kb, 30 * 1024) << "the blocks did not land on the heap";
      app.release_idle_now();
      long trimmed_kb = 0;
      EXPECT_TRUE(
          wait_until([&] { return (trimmed_kb = brk_heap(web).rss_kb) < filled_kb / 2; }, 30s))
          << "the release did not trim the heap: " << trimmed_kb << " kB of " << filled_kb;
      // The kernel looks for pages to collapse every 10 s.
      long most_kb = trimmed_kb;
      const auto until = Clock::now() + 25s;
      while (Clock::now() < until) {
        most_kb = std::max(most_kb, brk_heap(web).rss_kb);
        std::this_thread::sleep_for(250ms);
      }
      std::printf("web heap: %ld kB filled, %ld kB trimmed, at most %ld kB in the next 25 s\n",
                  filled_kb, trimmed_kb, most_kb);
      EXPECT_LT(most_kb, trimmed_kb + 4096) << "the trimmed heap filled in again";
      EXPECT_FALSE(brk_heap(web).collapsible);
      app.exit(0);
    });
    return {};
  };
  EXPECT_EQ(run_app(test_config("/tmp"), handlers, std::chrono::seconds(150)), 0);
}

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
