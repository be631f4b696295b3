#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "harness/harness.hpp"
#include "linux/clipboard_paste.hpp"
#include "linux/clipboard_service.hpp"

extern char** environ;

namespace tess::clipboard {
namespace {

using namespace std::chrono_literals;
using test::paste;

// A headless sway run as the unprivileged user "nobody" (sway refuses root) in a runtime
// directory of its own; this process reaches its socket as root.
class Sway {
 public:
  Sway() {
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) throw std::runtime_error("no user nobody");
    const std::string config = runtime_ / "config";
    test::write_file(config, "xwayland disable\n");
    if (chown(runtime_.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0 ||
        chmod(runtime_.path().c_str(), 0700) != 0)
      throw std::runtime_error("cannot hand the runtime directory to nobody");
    child_ = std::make_unique<test::Child>(
        std::vector<std::string>{"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                                 "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups",
                                 "sway", "-c", config},
        std::map<std::string, std::optional<std::string>>{{"XDG_RUNTIME_DIR", runtime_.path()},
                                                          {"HOME", runtime_.path()},
                                                          {"WLR_BACKENDS", "headless"},
                                                          {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                                          {"WAYLAND_DISPLAY", std::nullopt},
                                                          {"WAYLAND_SOCKET", std::nullopt},
                                                          {"DISPLAY", std::nullopt}});
    test::wait_until([&] { return !(socket_ = find_socket()).empty() || !child_->running(); }, 20s);
  }
  const std::string& socket() const { return socket_; }
  const std::string& runtime() const { return runtime_.path(); }
  std::string log() const { return child_->err(); }

 private:
  std::string find_socket() const {
    for (const auto& e : std::filesystem::directory_iterator(runtime_.path())) {
      const std::string name = e.path().filename();
      if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos &&
          e.is_socket())
        return name;
    }
    return {};
  }
  test::TempDir runtime_;
  std::unique_ptr<test::Child> child_;
  std::string socket_;
};

// Runs a paster whose standard output is a pipe that nobody reads, so that it stalls
// in the middle of a large paste, and kills it there with the helpers it started
// (wl-paste copies through a cat of its own).
void quit_halfway(std::vector<std::string> argv) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(out[1]);
  std::this_thread::sleep_for(1s);
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(out[0]);
  std::this_thread::sleep_for(200ms);
}

// A paster whose standard output is a pipe that the test reads only when it chooses: it
// takes the first bytes of a large paste and then stops reading, like a program that asks
// and never reads. Killed with its helpers when it goes.
class StalledPaster {
 public:
  StalledPaster() {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<std::string> argv = {"wl-paste", "-t", "image/png"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, args[0], &fa, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(out[1]);
    out_ = out[0];
    if (spawned != 0) throw std::runtime_error("wl-paste did not start");
  }
  ~StalledPaster() {
    kill_all();
    close(out_);
  }
  StalledPaster(const StalledPaster&) = delete;
  StalledPaster& operator=(const StalledPaster&) = delete;

  // Bytes of the paste waiting unread in its output.
  int unread() const {
    int n = 0;
    return ioctl(out_, FIONREAD, &n) == 0 ? n : 0;
  }
  bool exited() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    return pid_ < 0;
  }
  // Reads its output to the end, pausing after each read; nothing when it does not end.
  std::optional<std::size_t> read_all(std::chrono::milliseconds pause = {}) {
    std::size_t total = 0;
    std::vector<char> buffer(1 << 16);
    for (;;) {
      pollfd ready{out_, POLLIN, 0};
      if (poll(&ready, 1, 10000) <= 0) return std::nullopt;
      const ssize_t n = read(out_, buffer.data(), buffer.size());
      if (n < 0) return std::nullopt;
      if (n == 0) return total;
      total += static_cast<std::size_t>(n);
      std::this_thread::sleep_for(pause);
    }
  }
  void kill_all() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

class WaylandClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::has_program("sway") || !test::has_program("wl-paste"))
      GTEST_SKIP() << "sway or wl-paste is not installed";
    sway_ = std::make_unique<Sway>();
    ASSERT_FALSE(sway_->socket().empty()) << sway_->log();
    env_.push_back(std::make_unique<test::ScopedEnv>("XDG_RUNTIME_DIR", sway_->runtime()));
    env_.push_back(std::make_unique<test::ScopedEnv>("WAYLAND_DISPLAY", sway_->socket()));
  }

  std::unique_ptr<Sway> sway_;
  std::vector<std::unique_ptr<test::ScopedEnv>> env_;
  test::ScopedEnv no_x_{"DISPLAY", std::nullopt};
};

TEST_F(WaylandClipboard, Text) {
  Service service;
  const std::string text = "hsl(152, 100%, 50%) ✓";
  ASSERT_TRUE(service.copy_text(text).ok());
  EXPECT_TRUE(test::wait_until([&] { return paste({"wl-paste", "-n"}, 5s) == text; }));
  for (const char* type : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING"})
    EXPECT_EQ(paste({"wl-paste", "-n", "-t", type}), text) << type;
  const auto types = paste({"wl-paste", "-l"});
  ASSERT_TRUE(types);
  EXPECT_EQ(types->find("image/png"), std::string::npos) << *types;
}

TEST_F(WaylandClipboard, ImagesAndTheLaterOfTwoCopies) {
  Service service;
  for (auto [w, h] : {std::pair{5u, 3u}, std::pair{3840u, 2160u}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Picture in = test::test_picture(w, h);
    ASSERT_TRUE(service.copy_image(w, h, in.rgba).ok());
    // Until the new PNG is ready the earlier content is still served.
    std::optional<Picture> out;
    ASSERT_TRUE(test::wait_until(
        [&] {
          const auto png = paste({"wl-paste", "-t", "image/png"}, 20s);
          out = png ? test::decode_png(*png) : std::nullopt;
          return out && out->width == w;
        },
        60s));
    EXPECT_EQ(out->height, h);
    EXPECT_TRUE(out->rgba == in.rgba);
    EXPECT_EQ(paste({"wl-paste", "-l"}), "image/png\n");
  }
  // A paster that stops reading halfway and is then killed: our write fails with EPIPE,
  // which must not take the process down with SIGPIPE; the content stays pasteable.
  quit_halfway({"wl-paste", "-t", "image/png"});
  const auto again = paste({"wl-paste", "-t", "image/png"});
  ASSERT_TRUE(again);
  EXPECT_EQ(test::decode_png(*again)->width, 3840u);

  ASSERT_TRUE(service.copy_text("one").ok());
  ASSERT_TRUE(service.copy_text("two").ok());
  EXPECT_TRUE(test::wait_until([&] { return paste({"wl-paste", "-n"}, 5s) == "two"; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(paste({"wl-paste", "-n"}), "two");
}

// With both a compositor offering data-control and an X server, the compositor wins.
TEST_F(WaylandClipboard, PreferredOverX11) {
  test::XServer x;
  Service service;
  ASSERT_TRUE(service.copy_text("wayland side").ok());
  EXPECT_TRUE(test::wait_until([&] { return paste({"wl-paste", "-n"}, 5s) == "wayland side"; }));
  EXPECT_FALSE(paste({"xclip", "-selection", "clipboard", "-o"}, 5s));
}

// On an X11 session, or one forced to X11, X11 programs paste what was copied, even with a
// Wayland socket at hand whose compositor offers data-control.
TEST_F(WaylandClipboard, X11SessionServesX11Programs) {
  test::XServer x;
  // Where WAYLAND_DISPLAY is unset, a Wayland client tries the socket "wayland-0".
  const std::string fallback_socket = sway_->runtime() + "/wayland-0";
  if (sway_->socket() != "wayland-0")
    std::filesystem::create_symlink(sway_->runtime() + "/" + sway_->socket(), fallback_socket);
  struct Case {
    const char* what;
    std::optional<std::string> force, wayland_display, session_type;
  } cases[] = {
      {"forced to X11", "", sway_->socket(), "wayland"},
      {"X11 session", std::nullopt, std::nullopt, "x11"},
  };
  for (const Case& c : cases) {
    test::ScopedEnv force("TESSVANE_FORCE_X11_CAPTURE", c.force);
    test::ScopedEnv display("WAYLAND_DISPLAY", c.wayland_display);
    test::ScopedEnv type("XDG_SESSION_TYPE", c.session_type);
    Service service;
    const std::string text = std::string("x11 side, ") + c.what;
    ASSERT_TRUE(service.copy_text(text).ok()) << c.what;
    EXPECT_TRUE(test::wait_until([&] {
      return paste({"xclip", "-selection", "clipboard", "-o"}, 5s) == text;
    })) << c.what;
  }
}

// Pasters that ask for a large image and never read: each holds a writing thread until it
// goes, so only a bounded number are served at once and the rest get nothing.
TEST_F(WaylandClipboard, PastesInFlightAreBounded) {
  Service service;
  const Picture in = test::test_picture(3840, 2160);
  ASSERT_TRUE(service.copy_image(in.width, in.height, in.rgba).ok());
  const std::size_t before = thread_count();  // the service thread runs by now
  ASSERT_TRUE(test::wait_until([&] {
    return paste({"wl-paste", "-l"}, 5s) == std::optional<std::string>("image/png\n");
  }));
  const std::size_t bound = PasteLimits{}.in_flight;
  std::vector<std::unique_ptr<StalledPaster>> pasters;
  for (std::size_t i = 0; i < bound + 4; ++i) pasters.push_back(std::make_unique<StalledPaster>());
  auto served = [&] {
    std::size_t n = 0;
    for (auto& p : pasters) n += p->unread() > 0 ? 1 : 0;
    return n;
  };
  // Settled when each paster has either been given bytes or has ended with nothing.
  ASSERT_TRUE(test::wait_until(
      [&] {
        for (auto& p : pasters)
          if (p->unread() == 0 && !p->exited()) return false;
        return true;
      },
      30s));
  EXPECT_EQ(served(), bound);
  EXPECT_EQ(thread_count(), before + bound);
  // Pasters that go end their transfers at once.
  for (auto& p : pasters) p->kill_all();
  EXPECT_TRUE(test::wait_until([&] { return thread_count() == before; }));
  const auto again = paste({"wl-paste", "-t", "image/png"});
  ASSERT_TRUE(again);
  EXPECT_EQ(test::decode_png(*again)->width, 3840u);
}

// A paste that takes nothing for the stall limit is given up, its thread ends and the
// paster sees the end of a shortened paste; one that keeps reading, however slowly, gets all.
TEST_F(WaylandClipboard, StalledPasteIsGivenUp) {
  constexpr auto kStall = 400ms;
  Service service([&] { return open_wayland_writer({kStall, 8}); });
  const Picture in = test::test_picture(1920, 1080);
  ASSERT_TRUE(service.copy_image(in.width, in.height, in.rgba).ok());
  const std::size_t before = thread_count();  // the service thread runs by now
  std::optional<std::string> whole;
  ASSERT_TRUE(test::wait_until([&] {
    whole = paste({"wl-paste", "-t", "image/png"}, 5s);
    return whole && !whole->empty();
  }));

  StalledPaster stalled;
  ASSERT_TRUE(test::wait_until([&] { return stalled.unread() > 0; }));
  EXPECT_TRUE(test::wait_until([&] { return thread_count() == before; }, 5s))
      << "the stalled transfer is still running";
  const auto shortened = stalled.read_all();
  ASSERT_TRUE(shortened) << "the paster never saw the end of the paste";
  EXPECT_LT(*shortened, whole->size());

  // Pauses shorter than the limit between reads: progress keeps the transfer alive.
  StalledPaster slow;
  ASSERT_TRUE(test::wait_until([&] { return slow.unread() > 0; }));
  EXPECT_EQ(slow.read_all(kStall / 4), whole->size());
}

}  // namespace
}  // namespace tess::clipboard
