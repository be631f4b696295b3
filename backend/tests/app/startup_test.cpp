#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "harness/harness.hpp"
#include "harness/program.hpp"

namespace tess::test {
namespace {

// Counts completed writes of settings.json (a rename over it, or a write closed in place).
class SettingsWrites {
 public:
  explicit SettingsWrites(const std::string& dir) {
    mkdir(dir.c_str(), 0700);
    fd_ = inotify_init1(IN_NONBLOCK);
    inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~SettingsWrites() { close(fd_); }
  int count() {
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    while ((n = read(fd_, buf, sizeof buf)) > 0) {
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        if (e->len && std::string(e->name) == "settings.json") ++count_;
        p += sizeof(inotify_event) + e->len;
      }
    }
    return count_;
  }

 private:
  int fd_;
  int count_ = 0;
};

TEST(Startup, FirstStartWritesMigratedDefaultsTwice) {
  Program p;
  SettingsWrites writes(p.config_dir());
  auto app = p.start();
  ASSERT_TRUE(wait_until([&] { return p.main_window_visible(); }, 30s)) << app->err();
  EXPECT_EQ(read_file(p.settings_file()), default_settings_file());
  EXPECT_EQ(writes.count(), 2);
}

TEST(Startup, MigratedFileIsNotRewritten) {
  Program p;
  mkdir(p.config_dir().c_str(), 0700);
  write_file(p.settings_file(), default_settings_file());
  SettingsWrites writes(p.config_dir());
  auto app = p.start();
  ASSERT_TRUE(wait_until([&] { return p.main_window_visible(); }, 30s)) << app->err();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(writes.count(), 0);
  EXPECT_EQ(read_file(p.settings_file()), default_settings_file());
}

TEST(Startup, CommandLineChoosesShownOrHidden) {
  struct Case {
    std::vector<std::string> args;
    bool shown;
  };
  const Case cases[] = {
      {{"--tool", "region"}, false},
      {{"--tool=color"}, false},
      {{"--minimized"}, false},
      {{"--tool="}, false},
      {{"--tool", "--minimized"}, false},  // an unknown action: hidden, nothing starts
      {{"--minimized", "--tool", "color"}, false},
      {{"--tool"}, true},
      {{"--Minimized"}, true},
      {{"--minimized2"}, true},
      {{"--tool=\xff\xfe"}, true},  // not UTF-8: no option at all
  };
  for (const auto& c : cases) {
    Program p;
    auto app = p.start(c.args);
    std::string what = c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : "");
    ASSERT_TRUE(wait_until([&] { return p.instance_running(); }, 30s)) << what << app->err();
    if (c.shown) {
      EXPECT_TRUE(wait_until([&] { return p.main_window_visible(); }, 30s)) << what;
    } else {
      // Setup has run once the tray exists; give a wrongly shown window time to appear.
      std::this_thread::sleep_for(1500ms);
      EXPECT_FALSE(p.main_window_visible()) << what;
    }
    EXPECT_TRUE(app->running()) << what << app->err();
  }
}

TEST(Startup, SecondLaunchHandsOverAndExitsZero) {
  // Settled: the first instance is up and hidden. Early: the second launch comes as soon as
  // the name is on the bus, most likely before the first has run its setup.
  for (bool settle : {true, false}) {
    Program p;
    auto first = p.start({"--minimized"});
    ASSERT_TRUE(wait_until([&] { return p.instance_running(); }, 30s)) << first->err();
    if (settle) {
      ASSERT_TRUE(wait_until([&] { return test::read_file(p.settings_file()).size() > 0; }, 30s));
      std::this_thread::sleep_for(500ms);
      ASSERT_FALSE(p.main_window_visible());
    }
    auto second = p.start({"--minimized"});  // only the first launch honours it
    EXPECT_EQ(second->wait(20s), 0) << second->err();
    EXPECT_TRUE(wait_until([&] { return p.main_window_visible(); }, 30s)) << settle;
    EXPECT_TRUE(first->running()) << first->err();
  }
}

// The bus carries only UTF-8, yet an argument that is not must stay no option on the way.
TEST(Startup, LaterLaunchWithAnArgumentThatIsNotUtf8ShowsTheMainWindow) {
  Program p;
  auto first = p.start({"--minimized"});
  ASSERT_TRUE(wait_until([&] { return p.instance_running(); }, 30s)) << first->err();
  ASSERT_TRUE(wait_until([&] { return test::read_file(p.settings_file()).size() > 0; }, 30s));
  std::this_thread::sleep_for(500ms);
  ASSERT_FALSE(p.main_window_visible());
  auto second = p.start({"--tool=\xff\xfe"});
  EXPECT_EQ(second->wait(20s), 0) << second->err();
  EXPECT_TRUE(wait_until([&] { return p.main_window_visible(); }, 30s));
  EXPECT_TRUE(first->running()) << first->err();
}

TEST(Startup, LaterLaunchIsHandedOverBeforeTheToolkitLoads) {
  Program p;
  auto first = p.start({"--minimized"});
  ASSERT_TRUE(wait_until([&] { return p.instance_running(); }, 30s)) << first->err();
  ASSERT_TRUE(wait_until([&] { return test::read_file(p.settings_file()).size() > 0; }, 30s));
  // The loader names every library it opens on stderr.
  auto started = std::chrono::steady_clock::now();
  auto second = p.start({}, {{"LD_DEBUG", "libs"}});
  ASSERT_EQ(second->wait(20s), 0) << second->err();
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  std::printf("later launch handed over and ended in %lld ms\n", (long long)took.count());
  const std::string loaded = second->err();
  EXPECT_NE(loaded.find("libgio-2.0.so"), std::string::npos) << loaded.substr(0, 2000);
  for (const char* heavy : {"libgtk-3.so", "libwebkit2gtk-4.1.so", "libjavascriptcoregtk"})
    EXPECT_EQ(loaded.find(heavy), std::string::npos) << heavy;
  // The running instance took it: a launch without arguments shows its main window.
  EXPECT_TRUE(wait_until([&] { return p.main_window_visible(); }, 30s));
  EXPECT_TRUE(first->running()) << first->err();
}

TEST(Startup, AutostartEntryStartsTheLauncher) {
  Program p;
  auto app = p.start({"--minimized"});
  const std::string entry = p.home() + "/config/autostart/tessvane.desktop";
  ASSERT_TRUE(wait_until([&] { return test::read_file(entry).size() > 0; }, 30s)) << app->err();
  // The entry is written in place; give a partly written file a moment to complete.
  ASSERT_TRUE(wait_until(
      [&] { return test::read_file(entry).find("X-GNOME-Autostart") != std::string::npos; }, 5s));
  const std::string text = test::read_file(entry);
  EXPECT_NE(text.find("\nExec=" + program_path() + " --minimized\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nIcon=quorvel-tessvane\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace tess::test
