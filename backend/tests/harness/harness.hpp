// Real parts for tests: an Xvfb server, a private session bus, child processes.
// Each part is started on construction and stopped by its process id on destruction.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tess::test {

using namespace std::chrono_literals;

// Polls `done` every 10 ms until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s);

// A process started with an argument vector; stdout and stderr go to files.
class Child {
 public:
  Child(std::vector<std::string> argv, std::map<std::string, std::optional<std::string>> env = {},
        std::string workdir = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // Waits for the exit; answers the exit status, or 128 + signal, or nullopt on timeout.
  std::optional<int> wait(std::chrono::milliseconds timeout = 30s);
  void kill(int sig);
  std::string out() const;
  std::string err() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string out_path_, err_path_;
};

// Xvfb with -noreset on a display number of its own choosing; sets DISPLAY for this process.
class XServer {
 public:
  explicit XServer(int width = 1920, int height = 1080, int depth = 24);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  const std::string& display() const { return display_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::optional<std::string> saved_;
};

// A private dbus-daemon --session; sets DBUS_SESSION_BUS_ADDRESS for this process.
class SessionBus {
 public:
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  const std::string& address() const { return address_; }
  pid_t pid() const { return pid_; }
  // The bus's standard error, which the services it starts on demand write to as well.
  std::string log() const;

 private:
  pid_t pid_ = -1;
  std::string address_, err_path_;
  std::optional<std::string> saved_;
};

// A fresh directory under /tmp, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets (or, with nullopt, removes) an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool has_program(const std::string& name);
// How long an external call may take before the test calls it hung: far beyond what any of
// them needs on a loaded machine, and well inside ctest's own limit, so a hang names itself.
inline constexpr std::chrono::milliseconds kCallLimit = 30s;
// Runs argv to completion and answers its stdout; status in *status when given. A call still
// running after `limit` is killed with whatever it started and throws, naming the command.
std::string run_capture(const std::vector<std::string>& argv, int* status = nullptr,
                        std::chrono::milliseconds limit = kCallLimit);
// The ids `xdotool search --onlyvisible --name <name>` prints, one a line; a search cut short
// by a window that vanished during it is made again.
std::string search_visible_windows(const std::string& name);

// Where a visible window of the display in DISPLAY is, as xdotool reports it.
struct WindowGeometry {
  int x = 0, y = 0, w = 0, h = 0;
};
// The first visible window whose whole name matches the regular expression `name`.
std::optional<WindowGeometry> visible_window(const std::string& name);

// The built program and the source tree.
inline std::string program_path() {
  return TESS_PROGRAM;
}
inline std::string source_dir() {
  return TESS_SOURCE_DIR;
}

}  // namespace tess::test
