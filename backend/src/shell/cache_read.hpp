// A cache file opened for a page without going through the URL scheme: the same verdicts as
// the scheme (403 outside the scope, 404 missing).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell/file_scope.hpp"

namespace tess::shell {

// An open regular file; closed by the destructor.
class OpenFile {
 public:
  OpenFile() = default;
  OpenFile(int fd, std::size_t size) : fd_(fd), size_(size) {}
  OpenFile(OpenFile&& other) noexcept;
  OpenFile& operator=(OpenFile&& other) noexcept;
  ~OpenFile();

  std::size_t size() const { return size_; }
  int descriptor() const { return fd_; }
  // Reads the whole file into `out` (size() bytes); false on a read error or a short file.
  bool read_all(void* out) const;
  // Reads up to `room` bytes from `offset` into `out`: the count (short only at the file's
  // end), or nullopt on a read error.
  std::optional<std::size_t> read_at(std::size_t offset, void* out, std::size_t room) const;

 private:
  int fd_ = -1;
  std::size_t size_ = 0;
};

struct CacheRead {
  int status = 403;
  OpenFile file;          // open when status is 200
  std::string real_path;  // of the open file
};

// Answers a request for the decoded path `path`: its real path must lie in the scope, and the
// opened descriptor must name that same regular file.
CacheRead open_cache_path(const FileScope& scope, const std::string& path);

// Answers a request for `url`, a URL as nativeBridge.fileUrl makes it (the query part and a
// fragment are not part of the path).
CacheRead open_cache_url(const FileScope& scope, std::string_view url);

}  // namespace tess::shell
