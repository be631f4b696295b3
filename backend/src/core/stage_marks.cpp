/*
 * Appends named timestamps to a file whose descriptor is shared through one atomic; -1 means
 * marking is off.
 */
#include "core/stage_marks.hpp"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace tess::stage_marks {
namespace {

std::atomic<int> marks_fd{-1};

}  // namespace

bool open(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // The new descriptor is published before the old one is closed, so marking stays on during the
  // switch.
  int old = marks_fd.exchange(fd);
  if (old >= 0) ::close(old);
  return true;
}

void mark(std::string_view name) {
  int fd = marks_fd.load(std::memory_order_relaxed);
  if (fd < 0) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[128];
  // The explicit length is needed because a string_view may lack a terminating null.
  int n = std::snprintf(line, sizeof line, "%.*s %lld\n", int(name.size()), name.data(),
                        static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  // One append a line: lines from several threads never interleave.
  if (n > 0)
    (void)::write(fd, line, static_cast<std::size_t>(n < int(sizeof line) ? n : sizeof line - 1));
}

}  // namespace tess::stage_marks
