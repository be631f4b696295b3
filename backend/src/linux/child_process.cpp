/*
 * Runs helper programs in the environment the user started with and collects their exit statuses.
 * spawn rebuilds that environment from the values noted by keep_user_value and yields a pid. A
 * child can be reaped just once, so its pid belongs to one of wait, wait_until or
 * reap_in_background. wait_until first only watches the child, then reaps it or leaves it to a
 * background thread.
 */
#include "linux/child_process.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

extern char** environ;

namespace tess::child_process {
namespace {

// Written while the process has one thread, read afterwards: no lock.
std::map<std::string, std::optional<std::string>>& user_values() {
  static std::map<std::string, std::optional<std::string>> values;
  return values;
}

std::optional<ExitStatus> reap_if_ended(pid_t pid) {
  int status = 0;
  pid_t r;
  while ((r = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (r == 0) return std::nullopt;
  // A death by signal and a failed waitpid give a present result with an empty status, which
  // differs from the nullopt of a child still running.
  if (r < 0 || !WIFEXITED(status)) return ExitStatus{};
  return ExitStatus{WEXITSTATUS(status)};
}

// WNOWAIT leaves the status in place for reap_if_ended. A running child leaves si_pid at 0; a
// failing waitid counts as ended, so the wait stops.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

// Until the child ends or the deadline passes, without reaping it: on its pidfd where the
// kernel has them, else in short steps.
void wait_for_end(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    // Rounds up, so 0.4 ms left becomes 1 and not an early 0.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (fd < 0) {
      if (has_ended(pid)) break;
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    // The cap of a minute keeps the value within int; a longer wait just goes round again.
    const int n = poll(&p, 1, int(std::min<long long>(left.count(), 60'000)));
    if (n > 0 || (n < 0 && errno != EINTR)) break;
  }
  if (fd >= 0) ::close(fd);
}

}  // namespace

void keep_user_value(const char* name) {
  const char* value = std::getenv(name);
  user_values().emplace(name, value ? std::optional<std::string>(value) : std::nullopt);
}

std::vector<std::string> user_environment() {
  const auto& kept = user_values();
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    const std::string name = eq ? std::string(*e, std::size_t(eq - *e)) : std::string(*e);
    if (!kept.count(name)) out.emplace_back(*e);
  }
  for (const auto& [name, value] : kept)
    if (value) out.push_back(name + "=" + *value);
  return out;
}

int spawn(pid_t& pid, const std::vector<std::string>& argv,
          const posix_spawn_file_actions_t* actions) {
  if (argv.empty()) return EINVAL;
  // Own copies, because posix_spawnp takes non-const pointers that must stay valid during the
  // call.
  std::vector<std::string> args = argv, env = user_environment();
  std::vector<char*> arg_ptrs, env_ptrs;
  for (auto& a : args) arg_ptrs.push_back(a.data());
  arg_ptrs.push_back(nullptr);
  for (auto& e : env) env_ptrs.push_back(e.data());
  env_ptrs.push_back(nullptr);
  return posix_spawnp(&pid, arg_ptrs[0], actions, nullptr, arg_ptrs.data(), env_ptrs.data());
}

ExitStatus wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return std::nullopt;
  return WIFEXITED(status) ? ExitStatus(WEXITSTATUS(status)) : std::nullopt;
}

std::optional<ExitStatus> wait_until(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  wait_for_end(pid, deadline);
  if (auto ended = reap_if_ended(pid)) return ended;
  reap_in_background(pid);
  return std::nullopt;
}

void reap_in_background(pid_t pid) {
  std::thread([pid] { (void)wait(pid); }).detach();
}

}  // namespace tess::child_process
