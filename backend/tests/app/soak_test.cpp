// Many tool runs in a row in one running program, as a day of use would bring them: two-click
// regions, full screens and colour copies through the real pointer. The program's memory, its
// descriptors, threads and cache files must stay flat; its web processes may not grow faster
// than the known growth of their heap.
// TESS_SOAK_RUNS sets the number of runs (60 by default; scripts/soak runs 300).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/command_hook_client.hpp"
#include "app/process_stats.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "linux/x11_test_screen.hpp"

namespace tess::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

struct Point {
  int x, y;
};

std::array<std::uint8_t, 3> pattern_at(Point p) {
  std::array<std::uint8_t, 3> c{};
  pattern_rgb(p.x, p.y, c.data());
  return c;
}

std::array<std::uint8_t, 3> screen_pixel(TestScreen& s, Point p) {
  auto* reply = xcb_get_image_reply(s.connection(),
                                    xcb_get_image(s.connection(), XCB_IMAGE_FORMAT_Z_PIXMAP,
                                                  s.root(), int16_t(p.x), int16_t(p.y), 1, 1, ~0u),
                                    nullptr);
  if (!reply) return {};
  const std::uint8_t* px = xcb_get_image_data(reply);
  std::array<std::uint8_t, 3> c{px[2], px[1], px[0]};
  free(reply);
  return c;
}

void xdo(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  run_capture(argv);
}

void move_to(Point p) {
  xdo({"mousemove", std::to_string(p.x), std::to_string(p.y)});
}

void click_at(Point p) {
  move_to(p);
  xdo({"click", "1"});
}

// Resident memory, descriptors, threads and cache files at one moment.
struct Sample {
  int run = 0;
  double ui_pss_mb = 0, web_pss_mb = 0;
  int fds = 0, threads = 0, cache_files = 0;
  double total() const { return ui_pss_mb + web_pss_mb; }
};

double pss_mb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Pss:", 0) == 0) return std::stod(line.substr(4)) / 1024.0;
  return 0;
}

// Where a process's memory lies, for a reader of a failed soak: its anonymous memory (which
// PSS of shared libraries blurs while other programs run), the part of it in the malloc heap,
// on huge pages, and in shared memory (our frames, kept MIT-SHM segments).
std::string mappings(pid_t pid) {
  double anon = 0, heap = 0, huge = 0, shm = 0;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::string name;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string first, second;
    words >> first >> second;
    if (first.find('-') != std::string::npos && second.size() == 4) {
      std::string offset, device, inode;
      words >> offset >> device >> inode;
      std::getline(words >> std::ws, name);
    } else if (first == "Anonymous:") {
      anon += std::stod(second);
      if (name == "[heap]") heap += std::stod(second);
    } else if (first == "AnonHugePages:") {
      huge += std::stod(second);
    } else if (first == "Rss:" && (name.rfind("/memfd:", 0) == 0 || name.rfind("/SYSV", 0) == 0 ||
                                   name.rfind("/dev/shm", 0) == 0)) {
      shm += std::stod(second);
    }
  }
  char out[128];
  std::snprintf(out, sizeof out, " [anon %.1f, heap %.1f, huge %.1f, shm %.1f]", anon / 1024,
                heap / 1024, huge / 1024, shm / 1024);
  return out;
}

int count_entries(const fs::path& dir, bool recursive) {
  int n = 0;
  std::error_code ec;
  if (recursive) {
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec))
      n += it->is_regular_file() ? 1 : 0;
  } else {
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::end(it); it.increment(ec)) ++n;
  }
  return n;
}

Sample sample(int run, pid_t pid, const Program& p) {
  Sample s;
  s.run = run;
  s.ui_pss_mb = pss_mb(pid);
  std::string each = mappings(pid);
  for (pid_t child : children_of(pid)) {
    const double mb = pss_mb(child);
    s.web_pss_mb += mb;
    std::string name = read_file("/proc/" + std::to_string(child) + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    char part[96];
    std::snprintf(part, sizeof part, "; %s %.1f", name.c_str(), mb);
    each += part + mappings(child);
  }
  s.fds = count_entries("/proc/" + std::to_string(pid) + "/fd", false);
  s.threads = count_entries("/proc/" + std::to_string(pid) + "/task", false);
  s.cache_files = count_entries(p.cache_dir(), true);
  std::printf(
      "run %3d: PSS program %.1f MB + web processes %.1f MB = %.1f MB, %d descriptors, "
      "%d threads, %d cache files (program%s)\n",
      s.run, s.ui_pss_mb, s.web_pss_mb, s.total(), s.fds, s.threads, s.cache_files, each.c_str());
  std::fflush(stdout);
  return s;
}

class Soak : public testing::Test {
 protected:
  void SetUp() override {
    screen_.show_pattern();
    move_to({1900, 10});
    // A sanitizer build keeps freed memory in quarantine (256 MB by default), which would
    // hide or fake a growth of our own.
    app_ = p_.start({"--minimized"}, {{"PATH", bin_.path_env()},
                                      {"ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=16"}});
    ASSERT_TRUE(wait_until([] { return invoke("get_settings", json::object(), "main").ok; }, 60s))
        << app_->err();
  }

  // A later launch asks for the tool, as the desktop's shortcut would.
  void launch(const char* tool) {
    launched_ms_ = epoch_ms();
    auto second = p_.start({"--tool", tool}, {{"PATH", bin_.path_env()}});
    ASSERT_EQ(second->wait(30s), 0) << second->err();
  }

  // The overlay is up once its page runs the tool, a free point shows the frozen picture and
  // its bar or panel is painted over the picture.
  void wait_overlay(Point free, Point ui) {
    ASSERT_TRUE(wait_until(
        [&] {
          return tool_running(launched_ms_) && screen_pixel(screen_, free) == pattern_at(free) &&
                 screen_pixel(screen_, ui) != pattern_at(ui);
        },
        60s))
        << "the tool did not show; " << app_->err();
  }

  std::string preview_path() {
    PageAnswer a = invoke("get_preview");
    return a.ok ? a.json().value("imagePath", "") : "";
  }

  void wait_new_preview(const std::string& before, const char* what) {
    std::string now;
    ASSERT_TRUE(wait_until(
        [&] {
          now = preview_path();
          return !now.empty() && now != before;
        },
        60s))
        << what << ": no new preview; " << app_->err();
  }

  void region_run(int run) {
    const std::string before = preview_path();
    launch("region");
    if (HasFatalFailure()) return;
    wait_overlay({1500, 300}, {110, 1040});
    if (HasFatalFailure()) return;
    const int shift = run % 50;
    const Point start{300 + shift, 200};
    click_at(start);
    // The start point's anchor shows once the click is handled.
    ASSERT_TRUE(wait_until([&] { return screen_pixel(screen_, start) != pattern_at(start); }))
        << "the start click was not taken";
    move_to({420, 290});
    click_at({500 + shift, 350});
    wait_new_preview(before, "region");
  }

  void fullscreen_run() {
    const std::string before = preview_path();
    const long long faults = minor_faults(app_->pid());
    launch("fullscreen");
    wait_new_preview(before, "fullscreen");
    full_screen_faults_.push_back(minor_faults(app_->pid()) - faults);
  }

  void colour_run(int run) {
    launch("color");
    if (HasFatalFailure()) return;
    wait_overlay({1500, 300}, {960, 50});
    if (HasFatalFailure()) return;
    const Point at{700 + run % 40, 400};
    move_to(at);
    // The ring's border takes the sampled colour.
    ASSERT_TRUE(wait_until([&] {
      return screen_pixel(screen_, {at.x + 66, at.y}) == pattern_at(at);
    }));
    click_at(at);
    const auto c = pattern_at(at);
    char want[8];
    std::snprintf(want, sizeof want, "#%02X%02X%02X", c[0], c[1], c[2]);
    std::string got;
    ASSERT_TRUE(wait_until([&] {
      got = run_capture({"xclip", "-o", "-selection", "clipboard"});
      return got == want;
    })) << got
        << " != " << want;
    // The main window comes back after a colour copy; the next tool hides it.
  }

  Program p_;
  TestScreen screen_;
  StandInPrograms bin_{{"pw-play", "paplay", "aplay"}};
  std::unique_ptr<Child> app_;
  long long launched_ms_ = 0;
  // Pages the program faulted in during each full-screen run.
  std::vector<long long> full_screen_faults_;
};

int runs_asked() {
  const char* n = std::getenv("TESS_SOAK_RUNS");
  return n && std::atoi(n) > 0 ? std::atoi(n) : 60;
}

TEST_F(Soak, ToolRunsKeepMemoryDescriptorsThreadsAndCacheFlat) {
  const int runs = runs_asked();
  std::vector<Sample> samples{sample(0, app_->pid(), p_)};
  // TESS_SOAK_TOOLS ("012" by default: 0 region, 1 full screen, 2 colour) narrows the runs to
  // some tools, to tell which one's road grows.
  const char* tools_env = std::getenv("TESS_SOAK_TOOLS");
  const std::string tools = tools_env && *tools_env ? tools_env : "012";
  for (int run = 1; run <= runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const int tool = tools[run % tools.size()] - '0';
    switch (tool) {
      case 0:
        region_run(run);
        break;
      case 1:
        fullscreen_run();
        break;
      default:
        colour_run(run);
        break;
    }
    if (HasFatalFailure()) return;
    if (run % 25 == 0 || run == runs) samples.push_back(sample(run, app_->pid(), p_));
  }
  ASSERT_GE(samples.size(), 3u);
  // The first 25 runs fill the caches and pools that then stay: compare with that sample.
  const Sample& warm = samples[1];
  const Sample& last = samples.back();
  EXPECT_LE(last.ui_pss_mb, warm.ui_pss_mb * 1.05 + 24.0)
      << "the program's PSS grew from " << warm.ui_pss_mb << " MB to " << last.ui_pss_mb << " MB";
  // The web process is not flat yet: each overlay page leaves some 0.3 MB in its heap, which
  // grows in 2 MB steps; what holds it inside WebKit is not found. It must grow no faster.
  const double web_limit = warm.web_pss_mb + 64.0 + 0.5 * (last.run - warm.run);
  EXPECT_LE(last.web_pss_mb, web_limit) << "the web processes' PSS grew from " << warm.web_pss_mb
                                        << " MB to " << last.web_pss_mb << " MB";
  EXPECT_LE(last.fds, warm.fds + 4);
  EXPECT_LE(last.threads, warm.threads + 4);
  EXPECT_LE(last.cache_files, warm.cache_files + 2);
  EXPECT_TRUE(app_->running()) << app_->err();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // A full screen's copy lands in memory the program holds already: a fresh screen-sized
  // block faults in each of its pages. (A sanitizer's allocator hands out fresh memory.)
  if (full_screen_faults_.size() >= 3) {
    std::vector<long long> later(full_screen_faults_.begin() + 2, full_screen_faults_.end());
    std::sort(later.begin(), later.end());
    const long long screen_pages =
        static_cast<long long>(screen_.width()) * screen_.height() / 1024;
    std::printf("full screens: median %lld pages faulted in (the screen has %lld)\n",
                later[later.size() / 2], screen_pages);
    EXPECT_LT(later[later.size() / 2], screen_pages / 2)
        << "median pages faulted in by a full screen; the screen has " << screen_pages;
  }
#endif
}

}  // namespace
}  // namespace tess::test
