// What the overlay window shows first: on an Xvfb screen with openbox, a square on the root
// changes colour every 4 ms; a probe reads its pixel in a loop from the trigger
// (`--tool region` to a running instance) until the overlay has held one picture for a while.
// Each program named gets a screen, bus and home of its own, and the runs take turns, so
// that a build and its peer meet the same load.
//   first_frame_bench WIDTHxHEIGHT RUNS NAME=PROGRAM [NAME=PROGRAM ...]
// Prints one line a run: trigger to steady picture, what was held before it and how long.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/changing_square.hpp"
#include "app/timing_screens.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "harness/window_manager.hpp"

namespace {

using namespace tess::test;
using namespace std::chrono_literals;

// One program under test on a screen of its own.
struct Desk {
  std::string name, program;
  std::unique_ptr<XServer> x;
  std::unique_ptr<SessionBus> bus;
  std::unique_ptr<WindowManager> wm;
  std::unique_ptr<TempDir> home;
  std::unique_ptr<Child> instance;
  std::map<std::string, std::optional<std::string>> env;

  std::string cache() const { return home->path() + "/cache/com.quorvel.tessvane"; }
  std::unique_ptr<Child> start(const std::vector<std::string>& args) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Child>(argv, env);
  }
};

// DISPLAY and the bus of `d` for this process while it lasts (xdotool, xcb connections).
struct OnDesk {
  explicit OnDesk(const Desk& d)
      : display("DISPLAY", d.x->display()), bus("DBUS_SESSION_BUS_ADDRESS", d.bus->address()) {}
  ScopedEnv display, bus;
};

bool overlay_up(int w, int h) {
  const std::string want = std::to_string(w) + "x" + std::to_string(h);
  std::istringstream ids(search_visible_windows("^\\(Tess\\)vane$"));
  for (std::string id; ids >> id;)
    if (run_capture({"xdotool", "getwindowgeometry", id}).find("Geometry: " + want) !=
        std::string::npos)
      return true;
  return false;
}

bool main_window_up() {
  std::istringstream ids(search_visible_windows("^\\(Tess\\)vane$"));
  for (std::string id; ids >> id;)
    if (run_capture({"xdotool", "getwindowgeometry", id}).find("Geometry: 460x700") !=
        std::string::npos)
      return true;
  return false;
}

void close_overlay(int w, int h) {
  const std::string want = std::to_string(w) + "x" + std::to_string(h);
  std::istringstream ids(search_visible_windows("^\\(Tess\\)vane$"));
  for (std::string id; ids >> id;)
    if (run_capture({"xdotool", "getwindowgeometry", id}).find("Geometry: " + want) !=
        std::string::npos) {
      run_capture({"xdotool", "windowfocus", "--sync", id});
      run_capture({"xdotool", "key", "Escape"});
    }
}

struct Run {
  double steady = -1, held = 0;
  std::string before;
  int foreign = 0;    // pictures after the live square that were not the frozen one
  double stale = -1;  // of `held`, the time past the painter's next colour (live colours only)
};

Run measure(Desk& d, int w, int h) {
  OnDesk on(d);
  Run out;
  ChangingSquare square(1500, 300, 40);
  // The screen shows this square, live: nothing of an earlier run covers it.
  wait_until(
      [&] {
        auto seen = square.seen();
        auto n = seen.empty() ? std::nullopt : square_number(seen.back().rgb);
        return n && *n > 25 && *n + 3 > square.painted();
      },
      10s);
  const double trigger = square.now_ms();
  auto second = d.start({"--tool", "region"});
  // Steady: nothing changed for 800 ms while the live square would have changed 200 times.
  wait_until(
      [&] {
        auto seen = square.seen();
        return seen.back().ms > trigger && square.now_ms() - seen.back().ms > 800;
      },
      20s);
  square.stop();
  second->wait(10s);
  const auto seen = square.seen();
  if (seen.empty()) return out;
  // The steady colour is the window's, also where the probe never saw it on the live square.
  const auto pictures = first_pictures(seen, trigger, seen.back().rgb);
  // A run whose overlay showed more than one picture: what and when, for a look at it.
  if (std::getenv("FIRST_FRAME_LOG") && pictures.after_live.size() > 1)
    for (const auto& s : pictures.after_live)
      std::fprintf(stderr, "  %.1f ms %s\n", s.ms - trigger,
                   picture_name(s.rgb, seen.back().rgb).c_str());
  if (pictures.after_live.empty() || seen.size() < 2) return out;
  const Seen& last = seen.back();
  const Seen& before = seen[seen.size() - 2];
  out.steady = last.ms - trigger;
  out.held = last.ms - std::max(before.ms, trigger);
  out.before = picture_name(before.rgb, last.rgb);
  // A live colour held longer than the painter kept it: the window had mapped over it.
  if (auto n = square_number(before.rgb);
      n && before.rgb != last.rgb && square.painted_at(*n + 1) > 0)
    out.stale = std::max(0.0, last.ms - std::max(square.painted_at(*n + 1), trigger));
  out.foreign = int(pictures.after_live.size()) - 1;
  if (!square_number(last.rgb)) out.before += " (steady on " + picture_name(last.rgb, 0) + ")";
  close_overlay(w, h);
  // The main window comes back first; the overlay's page may still be closing its window.
  if (!wait_until([&] { return !overlay_up(w, h) && main_window_up(); }, 20s))
    std::fprintf(stderr, "%s: the overlay did not close\n", d.name.c_str());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s WIDTHxHEIGHT RUNS NAME=PROGRAM...\n", argv[0]);
    return 2;
  }
  int w = 0, h = 0;
  if (std::sscanf(argv[1], "%dx%d", &w, &h) != 2) return 2;
  const int runs = std::atoi(argv[2]);
  std::vector<std::unique_ptr<Desk>> desks;
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    auto eq = arg.find('=');
    if (eq == std::string::npos) return 2;
    auto d = std::make_unique<Desk>();
    d->name = arg.substr(0, eq);
    d->program = arg.substr(eq + 1);
    d->x = std::make_unique<XServer>(w, h);
    d->bus = std::make_unique<SessionBus>();
    d->wm = std::make_unique<WindowManager>();
    d->home = std::make_unique<TempDir>();
    mkdir((d->home->path() + "/config").c_str(), 0700);
    d->env = {{"DISPLAY", d->x->display()},
              {"DBUS_SESSION_BUS_ADDRESS", d->bus->address()},
              {"HOME", d->home->path()},
              {"XDG_CONFIG_HOME", d->home->path() + "/config"},
              {"XDG_CACHE_HOME", d->home->path() + "/cache"},
              {"XDG_RUNTIME_DIR", std::nullopt},
              {"WAYLAND_DISPLAY", std::nullopt},
              {"XDG_SESSION_TYPE", std::nullopt},
              {"GDK_BACKEND", std::nullopt},
              {"NO_AT_BRIDGE", "1"}};
    // The program's stage marks, one file a build, when asked for.
    if (const char* marks = std::getenv("FIRST_FRAME_MARKS"))
      d->env.emplace("TESSVANE_STAGE_MARKS", std::string(marks) + "/" + d->name + ".marks");
    std::filesystem::create_directories(d->cache() + "/frames");
    {
      OnDesk on(*d);
      run_capture({"xdotool", "mousemove", "5", "5"});
      WarmUpWatch warm_up(d->cache() + "/frames");
      d->instance = d->start({"--minimized"});
      if (!d->wm->ready() || !wait_until([&] { return warm_up.over(); }, 60s)) {
        std::fprintf(stderr, "%s did not start: %s\n", d->name.c_str(), d->instance->err().c_str());
        return 1;
      }
    }
    desks.push_back(std::move(d));
  }
  for (int run = 0; run < runs; ++run)
    for (auto& d : desks) {
      Run r = measure(*d, w, h);
      std::printf(
          "%s %dx%d run %d: steady %.0f ms, before it %s for %.0f ms (stale %.0f ms), foreign %d\n",
          d->name.c_str(), w, h, run + 1, r.steady, r.before.c_str(), r.held, r.stale, r.foreign);
      std::fflush(stdout);
    }
  if (std::getenv("FIRST_FRAME_LOG"))
    for (auto& d : desks)
      std::fprintf(stderr, "%s: %s\n", d->name.c_str(), d->instance->err().c_str());
  return 0;
}
