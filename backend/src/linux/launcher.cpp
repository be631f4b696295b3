#include "linux/launcher.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace tess::launcher {

Status spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("No program to start");
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) return fail(std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")");
  // Nobody looks at the exit status, but a zombie must not stay behind.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return {};
}

}  // namespace tess::launcher
