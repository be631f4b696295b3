/*
 * Writes files through a raw descriptor, from ready buffers or through a sink handed to a
 * producer. Both ways open the file alike, send their bytes through one loop that copes with short
 * writes, and report success only when the close succeeded too.
 */
#include "core/file_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace tess {
namespace {

// Answers the system's text of a failed write.
std::optional<std::string> write_all(int fd, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // One call may take only a part: if 4 of 10 bytes went, the next call starts at data + 4 with
    // 6 left.
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::string(std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

int open_for_writing(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

}  // namespace

Status write_whole_file(const std::string& path,
                        const std::vector<std::pair<const std::uint8_t*, std::size_t>>& parts) {
  int fd = open_for_writing(path);
  if (fd < 0) return fail(std::strerror(errno));
  for (const auto& [data, size] : parts) {
    // The text was taken from errno inside write_all, so the close below cannot change it.
    if (auto text = write_all(fd, data, size)) {
      ::close(fd);
      return fail(*text);
    }
  }
  // A late write error (a full disk on NFS, for one) shows only at close.
  if (::close(fd) != 0) return fail(std::strerror(errno));
  return {};
}

Status write_file_streamed(const std::string& path,
                           const std::function<Status(const ByteSink&)>& produce) {
  int fd = open_for_writing(path);
  if (fd < 0) return fail(std::strerror(errno));
  Status made = produce([fd](const std::uint8_t* data, std::size_t size) -> Status {
    if (auto text = write_all(fd, data, size)) return fail(*text);
    return {};
  });
  int closed = ::close(fd);
  int close_errno = errno;
  // The producer's error comes first, as it is the earlier one; the file is closed by now either
  // way.
  if (!made) return made;
  if (closed != 0) return fail(std::strerror(close_errno));
  return {};
}

}  // namespace tess
