// Start-up time to the first page call, and memory with one and with five windows open.
#include <dirent.h>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "shell/test_app.hpp"

namespace tess::test {
namespace {

constexpr const char* kChild = "TESS_TEST_FOOTPRINT_CHILD";

// The aim is 300 ms; the figure is printed. The bound asserted here is one that a shared,
// loaded test machine keeps, so that a start gone badly wrong still fails.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kStartLimitMs = 30000;  // parallel sanitizer runs start many WebKits at once
#else
constexpr long kStartLimitMs = 5000;
#endif

std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string self_path() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
}

struct Tree {
  long pss_kb = 0;
  long private_kb = 0;  // not shared with any other process
  int web_processes = 0;
};

// PSS in kB of `root` and every process below it, and how many of them are web processes.
Tree process_tree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* e = readdir(proc)) {
      pid_t pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
      auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      char state;
      pid_t ppid;
      rest >> state >> ppid;
      parent[pid] = ppid;
    }
    closedir(proc);
  }
  std::set<pid_t> tree = {root};
  for (bool grew = true; grew;) {
    grew = false;
    for (auto& [pid, ppid] : parent)
      if (tree.count(ppid) && tree.insert(pid).second) grew = true;
  }
  Tree out;
  for (pid_t pid : tree) {
    std::string dir = "/proc/" + std::to_string(pid);
    std::istringstream rollup(read_file(dir + "/smaps_rollup"));
    for (std::string line; std::getline(rollup, line);)
      if (line.rfind("Pss:", 0) == 0)
        out.pss_kb += std::atol(line.c_str() + 4);
      else if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0)
        out.private_kb += std::atol(line.c_str() + 14);
    if (read_file(dir + "/comm").rfind("WebKitWebProces", 0) == 0) ++out.web_processes;
  }
  return out;
}

// Samples until the tree's memory holds still, so that a page still settling is not caught.
Tree settled_tree(pid_t root) {
  Tree last = process_tree(root);
  int steady = 0;
  for (int i = 0; i < 16 && steady < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    Tree now = process_tree(root);
    steady = std::abs(now.private_kb - last.private_kb) * 50 < last.private_kb ? steady + 1 : 0;
    last = now;
  }
  return last;
}

shell::WindowOptions window_named(const std::string& label) {
  shell::WindowOptions o;
  o.label = label;
  o.page = "index.html";
  o.width = 460;
  o.height = 700;
  o.decorations = false;
  return o;
}

class Footprint : public ShellTest {};

TEST(FootprintChild, Run) {
  if (!std::getenv(kChild)) GTEST_SKIP() << "only run as a child process";
  std::optional<shell::App> app_ref;
  std::set<std::string> called;
  shell::Handlers handlers;
  handlers.commands = [&](std::string_view, std::string_view,
                          std::string_view label) -> Result<std::string> {
    if (called.empty()) std::printf("first_invoke_ns=%lld\n", (long long)monotonic_ns());
    called.insert(std::string(label));
    if (called.size() == 1) std::printf("one-ready\n");
    if (called.size() == 5) std::printf("five-ready\n");
    std::fflush(stdout);
    if (called.size() == 1) {
      app_ref->spawn_blocking([app = *app_ref]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(5000));
        for (std::string label : {"w2", "w3", "w4", "w5"})
          (void)app.build_window(window_named(label));
      });
    }
    if (called.size() == 5) {
      app_ref->spawn_blocking([app = *app_ref]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(5000));
        app.exit(0);
      });
    }
    return std::string("null");
  };
  handlers.setup = [&](shell::App app) -> Status {
    app_ref = app;
    (void)app.window("main")->show();
    // Each page calls as soon as its bridge is there; asked every 2 ms.
    app.spawn_blocking([app]() mutable {
      for (int i = 0; i < 5000; ++i) {
        for (std::string label : {"main", "w2", "w3", "w4", "w5"})
          if (auto w = app.window(label))
            (void)w->eval(
                "if (window.nativeBridge && !window.__called) { window.__called = 1; "
                "nativeBridge.invoke('hello'); }");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    return {};
  };
  char name[] = "footprint";
  char* argv[] = {name, nullptr};
  auto built = shell::build(test_config("/tmp"), handlers, 1, argv);
  ASSERT_TRUE(built.ok() && built->has_value());
  EXPECT_EQ(shell::run(**built), 0);
}

TEST_F(Footprint, FirstInvokeIsQuickAndFiveWindowsCostLittleMore) {
  std::int64_t spawned = monotonic_ns();
  // Freed memory held back by the address sanitizer is not the program's.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asan_options = std::string(asan ? asan : "") + ":quarantine_size_mb=0";
  Child child({self_path(), "--gtest_filter=FootprintChild.Run"},
              {{kChild, "1"}, {"ASAN_OPTIONS", asan_options}});
  auto seen = [&](const char* what) { return child.out().find(what) != std::string::npos; };
  ASSERT_TRUE(wait_until([&] { return seen("one-ready"); }, std::chrono::seconds(30)))
      << child.out() << child.err();
  Tree one = settled_tree(child.pid());
  ASSERT_TRUE(wait_until([&] { return seen("five-ready"); }, std::chrono::seconds(30)))
      << child.out() << child.err();
  Tree five = settled_tree(child.pid());
  EXPECT_EQ(child.wait(std::chrono::seconds(30)), 0) << child.err();

  std::string out = child.out();
  auto at = out.find("first_invoke_ns=");
  ASSERT_NE(at, std::string::npos);
  long long first = std::atoll(out.c_str() + at + 16);
  long start_ms = long((first - spawned) / 1000000);
  std::printf("process start to first invoke: %ld ms\n", start_ms);
  std::printf("PSS one window: %ld kB, five windows: %ld kB (ratio %.2f)\n", one.pss_kb,
              five.pss_kb, double(five.pss_kb) / double(one.pss_kb));
  std::printf("private one window: %ld kB, five windows: %ld kB (ratio %.2f)\n", one.private_kb,
              five.private_kb, double(five.private_kb) / double(one.private_kb));
  EXPECT_LT(start_ms, kStartLimitMs);
  // PSS moves with whatever else maps the same libraries at the moment (parallel tests), so
  // the bound is held by the memory no other process shares, the stricter of the two.
  EXPECT_GT(one.private_kb, 0);
  EXPECT_LT(double(five.private_kb), 1.5 * double(one.private_kb));
  // The five views share one web process.
  EXPECT_EQ(one.web_processes, 1);
  EXPECT_EQ(five.web_processes, 1);
}

}  // namespace
}  // namespace tess::test
