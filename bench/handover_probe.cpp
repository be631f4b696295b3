// From the second click of a two-click region to the workspace showing it, on the X server in
// DISPLAY: the root shows a still picture until the overlay is up, then a colour that changes
// every 4 ms (the live desktop). Two pixels are read in a loop: Q, which the overlay covers and
// the workspace does not, and P, where the workspace's image will be.
//   tess-handover-probe PROGRAM RUNS
// Prints one line a run: second click to overlay gone, to workspace picture at P, and what P and
// Q showed before the workspace painted (live desktop, unpainted window). The program runs with
// a HOME of its own; its audio player is a stand-in that lasts as long as a real one.
#include <fcntl.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/handover_screen.hpp"
#include "app/timing_screens.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using namespace tess::test::handover;
using tess::test::WarmUpWatch;

pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

int run(const std::vector<std::string>& args) {
  pid_t pid = spawn(args);
  int status = -1;
  if (pid > 0) waitpid(pid, &status, 0);
  return status;
}

void xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  run(args);
}

template <class F>
bool wait_for(F done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

double ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PROGRAM RUNS\n", argv[0]);
    return 2;
  }
  const std::string program = argv[1];
  const int runs = std::atoi(argv[2]);
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const int W = s->width_in_pixels, H = s->height_in_pixels;
  Still still{W, H};

  // A home of its own, with a player that takes as long as a real one takes for the shutter.
  char tmpl[] = "/tmp/tess-handover.XXXXXX";
  const std::string home = mkdtemp(tmpl);
  const std::string bin = home + "/bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(home + "/cache/com.quorvel.tessvane/frames");
  {
    std::ofstream player(bin + "/pw-play");
    player << "#!/bin/sh\nexec sleep "
           << (std::getenv("PLAYER_SECONDS") ? std::getenv("PLAYER_SECONDS") : "0.3") << "\n";
  }
  chmod((bin + "/pw-play").c_str(), 0755);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("XDG_SESSION_TYPE");

  // The warm-up writes two frozen screens and removes them; a user's capture comes after it.
  const std::string frames = home + "/cache/com.quorvel.tessvane/frames";
  WarmUpWatch warm_up(frames);
  show_still(c, s, still);
  xdotool({"mousemove", "5", "5"});
  const std::string marks = home + "/marks.txt";
  setenv("TESSVANE_STAGE_MARKS", marks.c_str(), 1);
  pid_t first = spawn({program, "--minimized"});
  unsetenv("TESSVANE_STAGE_MARKS");
  wait_for([&] { return warm_up.over(); }, 60s);

  // The region from a tenth to nine tenths of the screen; Q left of it, P at the middle of
  // the workspace's picture (the workspace is 1120 x 760, centred).
  const int ax = W / 10, ay = H / 10, bx = W - W / 10, by = H - H / 10;
  const int qx = W / 20, qy = H / 2;
  const int px = (W - 1120) / 2 + 403, py = (H - 760) / 2 + 420;
  xcb_connection_t* painter = xcb_connect(nullptr, nullptr);
  for (int r = 0; r < runs; ++r) {
    still.half = r % 2;
    show_still(c, s, still);
    xdotool({"mousemove", "5", "5"});
    run({program, "--tool", "region"});
    // The tool is up once Q shows the still picture drawn by the overlay and its magnifier
    // panel (bottom left) covers the picture.
    const int panel_x = 110, panel_y = H - 40;
    bool up = wait_for(
        [&] {
          return overlay_at(still, pixel(c, s->root, qx, qy), qx, qy) &&
                 !overlay_at(still, pixel(c, s->root, panel_x, panel_y), panel_x, panel_y);
        },
        30s);
    if (!up) {
      // Counted as a failed run; Escape closes an overlay that came up unseen.
      std::printf("%dx%d run %d failed: the overlay never showed\n", W, H, r);
      xdotool({"key", "Escape"});
      continue;
    }
    std::this_thread::sleep_for(300ms);  // its page's listeners are set once the tool shows
    xdotool({"mousemove", std::to_string(ax), std::to_string(ay)});
    xdotool({"click", "1"});
    xdotool({"mousemove", std::to_string(bx), std::to_string(by)});
    // The frame spans to the pointer: the middle of the screen is no longer dimmed... and Q is.
    wait_for([&] { return near(pixel(c, s->root, qx, qy), dimmed(still.at(qx, qy)), 3); }, 5s);
    // From now on the desktop under the overlay is live.
    std::atomic<bool> stop{false};
    std::thread changer([&] {
      for (std::uint32_t k = 0; !stop; ++k) {
        const std::uint32_t colour = live_colour(k);
        xcb_change_window_attributes(painter, s->root, XCB_CW_BACK_PIXEL, &colour);
        xcb_clear_area(painter, 0, s->root, 0, 0, 0, 0);
        xcb_flush(painter);
        std::this_thread::sleep_for(4ms);
      }
    });
    std::this_thread::sleep_for(20ms);
    // The preview PNG written, the workspace mapped: seen from outside, on every build.
    int files = inotify_init1(IN_NONBLOCK);
    inotify_add_watch(files, frames.c_str(), IN_CLOSE_WRITE);
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, s->root, XCB_CW_EVENT_MASK, &mask);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    while (auto* e = xcb_poll_for_event(c)) free(e);
    std::ofstream(marks, std::ios::trunc).close();
    const auto click = Clock::now();
    pid_t clicker = spawn({"xdotool", "click", "1"});
    double gone = -1, painted = -1, png = -1, mapped = -1;
    int live_p = 0, unpainted_p = 0, old_p = 0, live_q_before = 0, samples = 0;
    const auto end = click + 6s;
    while (Clock::now() < end) {
      const Rgb q = pixel(c, s->root, qx, qy), p = pixel(c, s->root, px, py);
      const double t = ms(click, Clock::now());
      ++samples;
      alignas(inotify_event) char buf[4096];
      for (ssize_t n; (n = read(files, buf, sizeof buf)) > 0;)
        for (char* e = buf; e < buf + n;) {
          auto* ev = reinterpret_cast<inotify_event*>(e);
          if (ev->len && std::string(ev->name).rfind("preview-", 0) == 0 && png < 0) png = t;
          e += sizeof(inotify_event) + ev->len;
        }
      while (auto* e = xcb_poll_for_event(c)) {
        if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY &&
            !reinterpret_cast<xcb_map_notify_event_t*>(e)->override_redirect && mapped < 0)
          mapped = t;
        free(e);
      }
      if (gone < 0 && live(q)) gone = t;
      const bool overlay_p = overlay_at(still, p, px, py);
      const bool image_at_p = still.holds(p) && !overlay_p;
      if (painted < 0 && image_at_p) painted = t;
      if (painted < 0 && !overlay_p) {
        if (live(p))
          ++live_p;
        else if (picture(p))
          ++old_p;
        else if (!image_at_p)
          ++unpainted_p;
      }
      if (painted < 0 && live(q)) ++live_q_before;
      if (painted >= 0 && gone >= 0 && t > std::max(painted, gone) + 300) break;
    }
    stop = true;
    changer.join();
    waitpid(clicker, nullptr, 0);
    close(files);
    const std::uint32_t none = 0;
    xcb_change_window_attributes(c, s->root, XCB_CW_EVENT_MASK, &none);
    std::printf(
        "%dx%d run %d: overlay gone %.0f ms, workspace picture %.0f ms; before the picture: P "
        "live %d, P unpainted %d, Q live %d, P old picture %d (of %d samples); PNG written "
        "%.0f ms, workspace mapped %.0f ms;",
        W, H, r, gone, painted, live_p, unpainted_p, live_q_before, old_p, samples, png, mapped);
    // The program's own marks, on builds that make them.
    std::ifstream in_marks(marks);
    const double click_ns = double(
        std::chrono::duration_cast<std::chrono::nanoseconds>(click.time_since_epoch()).count());
    std::string name;
    long long at = 0;
    while (in_marks >> name >> at)
      std::printf(" %s %.0f", name.c_str(), (double(at) - click_ns) / 1e6);
    std::printf("\n");
    std::fflush(stdout);
    if (painted < 0) return 1;
  }
  kill(first, SIGTERM);
  waitpid(first, nullptr, 0);
  xcb_disconnect(painter);
  xcb_disconnect(c);
  std::filesystem::remove_all(home);
  return 0;
}
