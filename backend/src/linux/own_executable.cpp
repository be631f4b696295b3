/*
 * Finds the running binary through its /proc link and prefers an executable launcher in the same
 * folder.
 */
#include "linux/own_executable.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/identity.hpp"
#include "core/os_error.hpp"

namespace tess {

Result<std::filesystem::path> running_executable() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return fail(os_error_text(errno));
    // readlink cuts a long path silently and adds no terminator. A result that fills the buffer,
    // 4096 bytes at first, may be cut, so the size doubles and the link is read again.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(n)));
    }
    buffer.resize(buffer.size() * 2);
  }
}

Result<std::filesystem::path> launcher_executable() {
  auto self = running_executable();
  if (!self) return self;
  std::filesystem::path launcher = self->parent_path() / identity::kExecutable;
  if (launcher != *self && ::access(launcher.c_str(), X_OK) == 0) return launcher;
  return self;
}

}  // namespace tess
