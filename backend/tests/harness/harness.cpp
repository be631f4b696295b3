/*
 * Starts helper programs for tests and cleans up after them: plain children, a virtual X server
 * and a session bus, next to temporary directories, scoped environment variables and window
 * lookups. Programs go through spawn, which gives each its own process group and an environment
 * built by merged_env from the current one. The X server and the bus report their address through
 * a pipe and then set it in this process, so programs started later find them. Destructors stop
 * the processes and put the old values back, so such objects should end in the reverse order of
 * their creation.
 */
#include "harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace tess::test {
namespace {

// Keeps an unset variable (nullopt) apart from one set to an empty string, so that put_env can
// restore either state exactly.
std::optional<std::string> get_env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? std::optional<std::string>(v) : std::nullopt;
}

void put_env(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
}

// Reads the environment at the time of the call, so DISPLAY or a bus address set by an earlier
// object reaches the new program. An override with a value replaces or adds a variable, and
// nullopt removes it.
std::vector<std::string> merged_env(const std::map<std::string, std::optional<std::string>>& over) {
  std::map<std::string, std::string> all;
  for (char** e = environ; *e; ++e) {
    std::string s(*e);
    // Splits at the first '=' only, since values such as bus addresses contain more of them.
    auto eq = s.find('=');
    if (eq != std::string::npos) all[s.substr(0, eq)] = s.substr(eq + 1);
  }
  for (auto& [k, v] : over) {
    if (v)
      all[k] = *v;
    else
      all.erase(k);
  }
  std::vector<std::string> out;
  for (auto& [k, v] : all) out.push_back(k + "=" + v);
  return out;
}

// The pointers lead into the strings of v, which must stay alive and unchanged while they are
// used. The null at the end is how exec finds the end of the list.
std::vector<char*> c_vector(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts argv with stdout to `out_fd` (or a file), answers the pid.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, int out_fd,
            const std::string& out_path, const std::string& err_path, int keep_fd = -1,
            const std::string& workdir = {}) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The file actions run in the child in the order they are added. Standard input is empty, so a
  // child cannot wait for the terminal.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0)
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, out_path.empty() ? "/dev/null" : out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.empty() ? "/dev/null" : err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Puts the pipe at descriptor 3, the number that the X server and the bus are told to write to.
  if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&fa, keep_fd, 3);
  // Comes after the opens, so relative output paths still count from the parent's directory.
  if (!workdir.empty()) posix_spawn_file_actions_addchdir_np(&fa, workdir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Own process group, so that a stop reaches whatever the child started.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  // 0 makes the child's pid its group id as well, which the kill(-pid) calls further down rely on.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none;
  sigemptyset(&none);
  // A blocked signal is inherited across exec; with an empty mask, the SIGTERM sent by stop_pid is
  // not held back by the parent's own mask.
  posix_spawnattr_setsigmask(&attr, &none);
  auto args = c_vector(argv);
  auto envp = c_vector(env);
  pid_t pid = -1;
  // Looks up the program in PATH. The error comes back as the return value and not in errno.
  int rc = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

// Answers the text before the first newline. At the time limit or at end of file it answers what
// has arrived so far, so callers take an empty string as failure.
std::string read_line_from(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  auto until = std::chrono::steady_clock::now() + timeout;
  // A blocking read could outlast the limit; this way the loop gets back to its clock check.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  while (std::chrono::steady_clock::now() < until) {
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n == 1) {
      if (c == '\n') return line;
      line += c;
    } else if (n == 0) {
      // End of file: no process holds the write end any more. This can only be seen because the
      // callers close their own copy before reading.
      break;
    } else {
      std::this_thread::sleep_for(5ms);
    }
  }
  return line;
}

// Asks with SIGTERM, waits 200 times 10 ms, about two seconds, and then uses SIGKILL. Both ways
// out collect the exit status, so no zombie stays behind.
void stop_pid(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

std::string temp_name(const char* what) {
  // The process id separates test programs running side by side, and the counter separates names
  // within one of them.
  static int counter = 0;
  return "/tmp/tess-" + std::string(what) + "-" + std::to_string(getpid()) + "-" +
         std::to_string(++counter);
}

}  // namespace

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Asked before the clock is read, so the condition is tried at least once even with a limit of
    // zero, and once more after the last sleep.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
}

// Output goes to files and not to pipes, so a talkative child cannot block on a full pipe and
// out() can be read while it runs.
Child::Child(std::vector<std::string> argv, std::map<std::string, std::optional<std::string>> env,
             std::string workdir)
    : out_path_(temp_name("out")), err_path_(temp_name("err")) {
  pid_ = spawn(std::move(argv), merged_env(env), -1, out_path_, err_path_, -1, workdir);
}

Child::~Child() {
  // A stored status means the pid has been collected and may belong to another process by now, so
  // it is left alone. Otherwise the negative pid kills the whole group, including what the child
  // started.
  if (!status_ && pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::filesystem::remove(out_path_);
  std::filesystem::remove(err_path_);
}

// Does more than answer: the first call after the exit collects the child and stores its status,
// and wait, kill and the destructor go by that.
bool Child::running() {
  if (status_) return false;
  int st = 0;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    // A death by signal is reported as shells do it: SIGKILL, number 9, gives 137.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
  }
  return true;
}

// Answers nullopt if the child is still running at the limit; it is not stopped.
std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
  wait_until([&] { return !running(); }, timeout);
  return status_;
}

void Child::kill(int sig) {
  if (!status_) ::kill(pid_, sig);
}

std::string Child::out() const {
  return read_file(out_path_);
}
std::string Child::err() const {
  return read_file(err_path_);
}

// The old DISPLAY is saved before anything changes, so that the destructor can restore it or unset
// it again.
XServer::XServer(int width, int height, int depth) : saved_(get_env("DISPLAY")) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  std::string screen =
      std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  // With -displayfd the server picks a free display itself and writes its number to descriptor 3,
  // so servers running in parallel do not clash.
  pid_ = spawn({"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", screen,
                "+extension", "RANDR"},
               merged_env({}), -1, "", "", fds[1]);
  // With this copy closed, a server that dies early gives end of file at once instead of a 20
  // second wait.
  close(fds[1]);
  std::string number = read_line_from(fds[0], 20s);
  close(fds[0]);
  if (number.empty()) {
    // The destructor does not run when the constructor throws, so the process has to be stopped
    // here.
    stop_pid(pid_);
    throw std::runtime_error("Xvfb did not report a display");
  }
  display_ = ":" + number;
  put_env("DISPLAY", display_);
}

XServer::~XServer() {
  stop_pid(pid_);
  put_env("DISPLAY", saved_);
}

SessionBus::SessionBus()
    : err_path_(temp_name("bus")), saved_(get_env("DBUS_SESSION_BUS_ADDRESS")) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  // The same handshake as for the X server: the bus writes its address to descriptor 3. Its
  // standard error goes to a file that log() can read at any time.
  pid_ = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"},
               merged_env({}), -1, "", err_path_, fds[1]);
  close(fds[1]);
  address_ = read_line_from(fds[0], 20s);
  close(fds[0]);
  if (address_.empty()) {
    stop_pid(pid_);
    throw std::runtime_error("dbus-daemon did not report an address");
  }
  put_env("DBUS_SESSION_BUS_ADDRESS", address_);
}

SessionBus::~SessionBus() {
  stop_pid(pid_);
  put_env("DBUS_SESSION_BUS_ADDRESS", saved_);
  std::filesystem::remove(err_path_);
}

std::string SessionBus::log() const {
  return read_file(err_path_);
}

TempDir::TempDir() {
  std::string templ = "/tmp/tess-test-XXXXXX";
  // mkdtemp writes the chosen name over the X letters, so it needs a writable string and the
  // result is read from it afterwards.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The overload with an error code does not report a failed removal by throwing, which would end
  // the program if it left a destructor.
  std::filesystem::remove_all(path_, ec);
}

// The name has been moved into name_, so the old value is looked up through that member; it has to
// be initialised before saved_.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), saved_(get_env(name_)) {
  put_env(name_, value);
}

ScopedEnv::~ScopedEnv() {
  put_env(name_, saved_);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool has_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    struct stat st {};
    if (!dir.empty() && stat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      return true;
  }
  return false;
}

namespace {

std::string shown(const std::vector<std::string>& argv) {
  std::string s;
  // An empty argument shows as '' so that it does not vanish from the message.
  for (const auto& a : argv) s += (s.empty() ? "" : " ") + (a.empty() ? "''" : a);
  return s;
}

// Runs `argv` and answers its standard output; its standard error goes to `err_path` ("" for
// none). A call still running at the limit is killed with whatever it started, and throws.
std::string capture_output(const std::vector<std::string>& argv, int* status,
                           const std::string& err_path,
                           std::chrono::milliseconds limit = kCallLimit) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  const pid_t pid = spawn(argv, merged_env({}), fds[1], "", err_path);
  // The child now holds the only write end, so the pipe reports its end once the child and its
  // descendants have closed it.
  close(fds[1]);
  // A pidfd becomes readable when the process exits, so one poll can wait for the output and the
  // exit under a single deadline.
  const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (exited < 0) throw std::runtime_error("pidfd_open: " + std::string(std::strerror(errno)));
  const auto until = std::chrono::steady_clock::now() + limit;
  std::string out;
  char buf[65536];
  pollfd watch[2] = {{fds[0], POLLIN, 0}, {exited, POLLIN, 0}};
  // Goes on until both have ended. A child may close its output before it exits, and something it
  // started may hold the pipe open after the child is gone.
  while (watch[0].fd >= 0 || watch[1].fd >= 0) {
    // Rounded up, so that a remaining half millisecond is waited for as 1 and not taken as 0,
    // which would end the loop early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left <= 0ms) break;
    const int ready = poll(watch, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) throw std::runtime_error("poll");
    // Looks at any event, because a closed pipe may report a hang-up without POLLIN; the read then
    // answers 0 and ends this watch.
    if (watch[0].revents) {
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n > 0) out.append(buf, static_cast<size_t>(n));
      if (n == 0 || (n < 0 && errno != EINTR)) watch[0].fd = -1;  // poll skips negative fds
    }
    // The exit is only noted here. The child is not collected until the loop is over, so its pid
    // cannot be reused before the kill or waitpid below.
    if (watch[1].revents) watch[1].fd = -1;
  }
  close(fds[0]);
  close(exited);
  // Either watch still open means that time ran out. The group is killed even if the child itself
  // has exited, which also reaches a descendant that still holds the pipe.
  if (watch[0].fd >= 0 || watch[1].fd >= 0) {
    ::kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    throw std::runtime_error("`" + shown(argv) + "` did not finish within " +
                             std::to_string(limit.count()) + " ms; killed");
  }
  int st = 0;
  // Returns at once, since the pidfd has already reported the exit.
  waitpid(pid, &st, 0);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return out;
}

}  // namespace

std::string run_capture(const std::vector<std::string>& argv, int* status,
                        std::chrono::milliseconds limit) {
  // The empty path sends standard error to /dev/null.
  return capture_output(argv, status, "", limit);
}

std::string search_visible_windows(const std::string& name) {
  // xdotool walks the window tree and dies on an X error when a window vanishes under it,
  // printing nothing: a read cut short, not an answer. It is read again.
  TempDir dir;
  const std::string err = dir / "err";
  std::string out;
  for (int read = 0; read < 50; ++read) {
    out = capture_output({"xdotool", "search", "--onlyvisible", "--name", name}, nullptr, err);
    // The error text decides, not the exit status, so a search that simply finds nothing is
    // accepted as an answer. After 50 spoiled reads the last output is returned as it is.
    if (read_file(err).find("X Error") == std::string::npos) break;
  }
  return out;
}

std::optional<WindowGeometry> visible_window(const std::string& name) {
  // The anchors demand the whole title. xdotool takes the name as a regular expression, so special
  // characters in it keep their meaning there.
  std::istringstream ids(search_visible_windows("^" + name + "$"));
  std::string id;
  // Takes the first id if several windows match; no id at all means no visible window.
  if (!(ids >> id)) return std::nullopt;
  std::string geo = run_capture({"xdotool", "getwindowgeometry", id});
  WindowGeometry g;
  auto pos = geo.find("Position: "), size = geo.find("Geometry: ");
  if (pos == std::string::npos || size == std::string::npos) return std::nullopt;
  // Both numbers of each line must be read, so a partial reply gives nullopt and not a half-filled
  // geometry. "Position: 10,20" sets x to 10 and y to 20.
  if (std::sscanf(geo.c_str() + pos, "Position: %d,%d", &g.x, &g.y) != 2 ||
      std::sscanf(geo.c_str() + size, "Geometry: %dx%d", &g.w, &g.h) != 2)
    return std::nullopt;
  return g;
}

}  // namespace tess::test
