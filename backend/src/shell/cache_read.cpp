/*
 * Opens a file for a page and hands it out as an owned descriptor with an HTTP-like status. A URL
 * is first cut down to a decoded path, the scope judges that path, and the descriptor is compared
 * with the resolved path once open, because the file system may change in between. The size noted
 * at opening bounds the later reads.
 */
#include "shell/cache_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include "shell/schemes.hpp"

namespace tess::shell {
namespace {

// The cut at "?" or "#" comes before decoding, so an encoded question mark stays in the file name:
// after the prefix, /a%3Fb?v=1 becomes /a?b.
std::optional<std::string> url_path(std::string_view url) {
  std::string_view prefix = detail::kFileUrlPrefix;
  if (url.substr(0, prefix.size()) != prefix) return std::nullopt;
  url.remove_prefix(prefix.size());
  url = url.substr(0, url.find_first_of("?#"));
  if (url.empty() || url.front() != '/') return std::nullopt;
  return percent_decode(url);
}

// The file that the descriptor really names: a directory of the path swapped for a link
// between the check and the open must not lead out of the scope.
bool opened_as(int fd, const std::string& expected) {
  char link[64], target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  // readlink adds no terminator, so n bounds the comparison; a result that fills the buffer may be
  // cut short and counts as a mismatch.
  ssize_t n = ::readlink(link, target, sizeof target);
  return n > 0 && std::size_t(n) < sizeof target &&
         std::string_view(target, std::size_t(n)) == expected;
}

}  // namespace

OpenFile::OpenFile(OpenFile&& other) noexcept : fd_(other.fd_), size_(other.size_) {
  // The source gives up the descriptor, or both destructors would close it.
  other.fd_ = -1;
  other.size_ = 0;
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    size_ = other.size_;
    other.fd_ = -1;
    other.size_ = 0;
  }
  return *this;
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool OpenFile::read_all(void* out) const {
  auto done = read_at(0, out, size_);
  return done && *done == size_;
}

std::optional<std::size_t> OpenFile::read_at(std::size_t offset, void* out,
                                             std::size_t room) const {
  auto* p = static_cast<char*>(out);
  std::size_t done = 0;
  // pread may deliver less than asked, so the loop goes on; with size 10, offset 8 and room 4 it
  // asks for 2 bytes. The size test also keeps the subtraction below from wrapping.
  while (done < room && offset + done < size_) {
    ssize_t n =
        ::pread(fd_, p + done, std::min(room - done, size_ - offset - done), off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    done += std::size_t(n);
  }
  return done;
}

CacheRead open_cache_path(const FileScope& scope, const std::string& path) {
  FileDecision decision = scope.decide(path);
  if (decision.verdict == FileVerdict::Outside) return {403, {}, {}};
  if (decision.verdict == FileVerdict::Missing) return {404, {}, {}};
  // O_NOFOLLOW refuses a link only in the last component; opened_as covers the directories above
  // it.
  int fd = ::open(decision.real_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {404, {}, {}};
  struct stat st {};
  if (!opened_as(fd, decision.real_path)) {
    ::close(fd);
    return {403, {}, {}};
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {404, {}, {}};
  }
  return {200, OpenFile(fd, std::size_t(st.st_size)), std::move(decision.real_path)};
}

CacheRead open_cache_url(const FileScope& scope, std::string_view url) {
  auto path = url_path(url);
  if (!path) return {403, {}, {}};
  return open_cache_path(scope, *path);
}

}  // namespace tess::shell
