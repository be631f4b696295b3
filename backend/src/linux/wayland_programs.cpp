/*
 * Spawns a program and blocks until it ends, turning a failed spawn into an empty result.
 */
#include "linux/wayland_programs.hpp"

#include "linux/child_process.hpp"

namespace tess::wayland {

std::optional<int> run_program(const std::vector<std::string>& argv) {
  pid_t pid = -1;
  if (child_process::spawn(pid, argv) != 0) return std::nullopt;
  return child_process::wait(pid);
}

}  // namespace tess::wayland
