// The real program on desktops that lack a part or break under it: no session bus, no tray
// host, a read-only configuration, a huge settings file, a save folder of invalid bytes, a
// cache folder removed while it runs, the X server going away, two launches at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "app/command_hook_client.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "linux/x11_test_screen.hpp"

namespace tess::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// User and system CPU time of a process in clock ticks, from /proc/PID/stat.
long cpu_ticks(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

std::vector<fs::path> previews(const Program& p) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(p.cache_dir() + "/frames", ec))
    if (e.path().filename().string().rfind("preview-", 0) == 0) out.push_back(e.path());
  return out;
}

// Setup has run: the hook answers and the settings are registered.
bool settings_served() {
  return invoke("get_settings", json::object(), "main").ok;
}

TEST(BrokenDesktop, NoSessionBusEndsAtOnceWithAClearMessage) {
  // Without an address GLib would start a bus of its own through dbus-launch on the X display
  // (and the program then runs on it); a PATH without dbus-launch is a machine without a bus.
  const std::pair<const char*, std::map<std::string, std::optional<std::string>>> cases[] = {
      {"unset", {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"PATH", "/nonexistent"}}},
      {"pointing nowhere", {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tess-no-bus"}}},
  };
  for (const auto& [what, env] : cases) {
    SCOPED_TRACE(what);
    Program p;
    const auto t0 = Clock::now();
    auto app = p.start({"--minimized"}, env);
    auto status = app->wait(20s);
    ASSERT_TRUE(status.has_value()) << "still running after 20 s: " << app->err();
    std::printf("no session bus (%s): exit %d after %.2f s: %s", what, *status, seconds_since(t0),
                app->err().c_str());
    EXPECT_EQ(*status, 101);
    EXPECT_NE(
        app->err().find("Tessvane kon niet worden gestart: Cannot connect to the session bus"),
        std::string::npos)
        << app->err();
    EXPECT_FALSE(fs::exists(p.settings_file())) << "a start that cannot run wrote the settings";
  }
}

TEST(BrokenDesktop, NoTrayHostKeepsServing) {
  // The private bus has no status-notifier watcher: the icon cannot be shown, the program
  // still runs and a later launch still opens the main window.
  Program p;
  auto app = p.start({"--minimized"});
  ASSERT_TRUE(wait_until(settings_served, 30s)) << app->err();
  EXPECT_FALSE(p.main_window_visible());
  auto second = p.start();
  EXPECT_EQ(second->wait(20s), 0) << second->err();
  EXPECT_TRUE(wait_until([&] { return p.main_window_visible(); }, 30s)) << app->err();
  EXPECT_TRUE(app->running()) << app->err();
  std::printf("no tray host: running, stderr: %s\n", app->err().c_str());
}

// A configuration folder the program cannot write in: every settings command answers the
// write's failure and the change holds in memory.
struct ReadOnlyConfig {
  const char* how;
  std::string error;
  void (*make)(const Program&);
};

void mount_read_only(const Program& p) {
  mkdir(p.config_dir().c_str(), 0700);
  ASSERT_EQ(mount("tmpfs", p.config_dir().c_str(), "tmpfs", 0, "size=1m"), 0)
      << std::strerror(errno);
  write_file(p.settings_file(), default_settings_file());
  ASSERT_EQ(mount(nullptr, p.config_dir().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
}

void file_in_place_of_folder(const Program& p) {
  write_file(p.config_dir(), "not a folder");
}

TEST(BrokenDesktop, ReadOnlyConfigurationAnswersTheWriteErrorAndKeepsTheChange) {
  const ReadOnlyConfig configs[] = {
      {"read-only mount", "Read-only file system (os error 30)", mount_read_only},
      {"a file in place of the folder", "Not a directory (os error 20)", file_in_place_of_folder},
  };
  struct Command {
    const char* name;
    json args;
    const char* key;
    json stored;
  };
  const Command commands[] = {
      {"set_format", {{"format", "WebP"}}, "format", "webp"},
      {"set_language", {{"language", "nl"}}, "language", "nl"},
      {"set_capture_sound", {{"sound", "off"}}, "capture_sound", "off"},
      {"set_shortcut",
       {{"action", "ruler"}, {"shortcut", "Ctrl+Alt+9"}},
       "shortcuts",
       json{{"region", "Ctrl+Shift+1"},
            {"fixed_region", "Ctrl+Shift+2"},
            {"fullscreen", "Ctrl+Shift+4"},
            {"color", "Ctrl+Shift+C"},
            {"magnifier", "Ctrl+Shift+M"},
            {"ruler", "Ctrl+Alt+9"}}},
      {"update_selection_size", {{"width", 300}, {"height", 200}}, "selection_height", 200},
      {"remember_ruler_size", {{"width", 900}, {"height", 60}}, "ruler_length", 900},
  };
  for (const auto& config : configs) {
    SCOPED_TRACE(config.how);
    Program p;
    struct Unmount {
      std::string dir;
      ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }  // nothing to do where none was mounted
    } unmount{p.config_dir()};
    config.make(p);
    if (testing::Test::HasFatalFailure()) return;
    const std::string before = read_file(p.settings_file());
    StandInPrograms bin{{"pw-play", "paplay", "aplay"}};
    auto app = p.start({"--minimized"}, {{"PATH", bin.path_env()}});
    ASSERT_TRUE(wait_until(settings_served, 30s)) << app->err();
    for (const auto& c : commands) {
      SCOPED_TRACE(c.name);
      PageAnswer a = invoke(c.name, c.args, "main");
      EXPECT_FALSE(a.ok) << a.text;
      EXPECT_EQ(a.text, config.error);
      PageAnswer now = invoke("get_settings", json::object(), "main");
      ASSERT_TRUE(now.ok) << now.text;
      EXPECT_EQ(now.json()[c.key], c.stored);
    }
    // Everything still held together, and nothing reached the file.
    json all = invoke("get_settings", json::object(), "main").json();
    EXPECT_EQ(all["format"], "webp");
    EXPECT_EQ(all["language"], "nl");
    EXPECT_EQ(read_file(p.settings_file()), before);
    EXPECT_TRUE(app->running()) << app->err();
  }
}

// A settings file of 100 MB is refused unread, whatever it holds: the defaults, written over
// it, and a start that is not held up by it.
TEST(BrokenDesktop, HundredMegabyteSettingsFile) {
  const std::pair<const char*, bool> cases[] = {{"valid, an unknown key of 100 MB", true},
                                                {"100 MB of garbage", false}};
  for (const auto& [what, valid] : cases) {
    SCOPED_TRACE(what);
    Program p;
    mkdir(p.config_dir().c_str(), 0700);
    std::string file = default_settings_file();
    file.replace(file.find("\"en\""), 4, "\"nl\"");
    const std::string bulk(100u << 20, 'x');
    if (valid)
      file.insert(2, "  \"padding\": \"" + bulk + "\",\n");
    else
      file = bulk;
    write_file(p.settings_file(), file);
    const auto t0 = Clock::now();
    auto app = p.start({"--minimized"});
    ASSERT_TRUE(wait_until(settings_served, 300s)) << app->err();
    const double took = seconds_since(t0);
    std::printf("100 MB settings file (%s): settings served %.2f s after the start\n", what, took);
    EXPECT_LT(took, 20.0);
    EXPECT_EQ(invoke("get_settings", json::object(), "main").json()["language"], "en");
    EXPECT_TRUE(
        wait_until([&] { return read_file(p.settings_file()) == default_settings_file(); }, 10s));
    EXPECT_TRUE(app->running()) << app->err();
  }
}

// A pictures folder whose name is not UTF-8: a direct save lands in the folder of those bytes
// and the page is told its name with U+FFFD in their place.
TEST(BrokenDesktop, SaveFolderOfInvalidBytes) {
  Program p;
  TestScreen screen;
  screen.show_pattern();
  const std::string pictures = p.home() + "/Bilder\xff\xfe";
  auto app = p.start({"--tool", "fullscreen"}, {{"XDG_PICTURES_DIR", pictures}});
  ASSERT_TRUE(wait_until([&] { return invoke("get_preview").ok; }, 60s)) << app->err();
  json preview = invoke("get_preview").json();
  EXPECT_EQ(preview["saveDirectory"], p.home() + "/Bilder\uFFFD\uFFFD/Tessvanes");
  PageAnswer a = invoke("save_preview", {{"format", "png"}, {"saveAs", false}});
  ASSERT_TRUE(a.ok) << a.text;
  const std::string answered = a.json().get<std::string>();
  EXPECT_EQ(answered.rfind(p.home() + "/Bilder\uFFFD\uFFFD/Tessvanes/Tessvane_", 0), 0u)
      << answered;
  auto saved = files_starting(pictures + "/Tessvanes", "Tessvane_");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(fs::path(saved[0]).filename(), fs::path(answered).filename());
  EXPECT_EQ(decode_with_imagemagick(saved[0]).size, "1920x1080");
}

// The cache folder removed behind the program's back: the next capture makes it again.
TEST(BrokenDesktop, CacheFolderRemovedWhileRunning) {
  Program p;
  TestScreen screen;
  screen.show_pattern();
  auto app = p.start({"--minimized"});
  ASSERT_TRUE(wait_until(settings_served, 30s)) << app->err();
  ASSERT_TRUE(wait_until([&] { return fs::exists(p.cache_dir()); }, 30s));
  // The warm-up writes and removes frames of its own; let it finish before the removal.
  ASSERT_TRUE(wait_until([&] { return previews(p).empty(); }, 30s));
  fs::remove_all(p.cache_dir());
  auto second = p.start({"--tool", "fullscreen"});
  EXPECT_EQ(second->wait(20s), 0) << second->err();
  ASSERT_TRUE(wait_until([&] { return invoke("get_preview").ok; }, 30s)) << app->err();
  EXPECT_EQ(previews(p).size(), 1u);
  EXPECT_TRUE(
      wait_until([&] { return !p.visible_windows("\\(Tess\\)vane — workspace").empty(); }, 30s));
  // The tray follows a language change, so its icon is written again too.
  EXPECT_TRUE(invoke("set_language", {{"language", "nl"}}, "main").ok);
  EXPECT_TRUE(app->running()) << app->err();
}

// The X server ends while the program sits in the tray: it ends by itself, or keeps serving
// without burning the processor.
TEST(BrokenDesktop, XServerGoingAwayNeverSpins) {
  Program p;
  auto app = p.start({"--minimized"});
  ASSERT_TRUE(wait_until(settings_served, 30s)) << app->err();
  std::this_thread::sleep_for(1s);  // past the start's own work
  ::kill(p.x.pid(), SIGKILL);
  // A looping process uses up its 3 s of wall time; an idle or ended one next to none.
  const long before = cpu_ticks(app->pid());
  std::this_thread::sleep_for(3s);
  const long after = cpu_ticks(app->pid());
  const auto status = app->wait(10s);
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  std::printf("X server gone: %s, cpu %.2f s in 3 s; stderr: %s\n",
              status ? ("exit " + std::to_string(*status)).c_str() : "still running",
              before < 0 || after < 0 ? 0.0 : double(after - before) / ticks_per_second,
              app->err().c_str());
  if (before >= 0 && after >= 0) {
    EXPECT_LT(after - before, ticks_per_second / 2);
  }
  ASSERT_TRUE(status.has_value()) << "still running 13 s after the X server went";
  EXPECT_NE(app->err().find("display"), std::string::npos) << app->err();
  EXPECT_FALSE(p.instance_running());
}

// A second launch while the first is still starting: one instance, and what the second asked
// for happens.
TEST(BrokenDesktop, SecondLaunchWhileTheFirstStarts) {
  Program p;
  TestScreen screen;
  screen.show_pattern();
  auto first = p.start({"--minimized"});
  auto second = p.start({"--tool", "fullscreen"});
  ASSERT_TRUE(wait_until([&] { return !first->running() || !second->running(); }, 30s));
  const bool first_stays = first->running();
  Child& handed = first_stays ? *second : *first;
  EXPECT_EQ(handed.wait(20s), 0) << handed.err();
  ASSERT_TRUE(wait_until([&] { return invoke("get_preview").ok; }, 60s))
      << first->err() << second->err();
  EXPECT_TRUE(
      wait_until([&] { return !p.visible_windows("\\(Tess\\)vane — workspace").empty(); }, 30s));
  EXPECT_TRUE((first_stays ? *first : *second).running());
  std::printf("two launches at once: the %s became the instance\n",
              first_stays ? "first" : "second");
}

}  // namespace
}  // namespace tess::test
