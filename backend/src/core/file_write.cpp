#include "core/file_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tess {

Status write_whole_file(const std::string& path,
                        const std::vector<std::pair<const std::uint8_t*, std::size_t>>& parts) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(std::strerror(errno));
  for (const auto& [data, size] : parts) {
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = ::write(fd, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        std::string text = std::strerror(errno);
        ::close(fd);
        return fail(text);
      }
      done += static_cast<std::size_t>(n);
    }
  }
  // A late write error (a full disk on NFS, for one) shows only at close.
  if (::close(fd) != 0) return fail(std::strerror(errno));
  return {};
}

}  // namespace tess
