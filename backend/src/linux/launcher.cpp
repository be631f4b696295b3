#include "linux/launcher.hpp"

#include <cstring>

#include "linux/child_process.hpp"

namespace tess::launcher {

Status spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("No program to start");
  pid_t pid = -1;
  const int rc = child_process::spawn(pid, argv);
  if (rc != 0)
    return fail(std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")");
  // Nobody looks at the exit status, but a zombie must not stay behind.
  child_process::reap_in_background(pid);
  return {};
}

}  // namespace tess::launcher
