// Which files a page may fetch: those whose real path lies in one directory or below it.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tess::shell {

enum class FileVerdict { Allowed, Outside, Missing };

struct FileDecision {
  FileVerdict verdict = FileVerdict::Outside;
  std::string real_path;  // set when Allowed: the resolved file to open
};

// Percent-decodes a URL path; nullopt for a broken escape or an encoded NUL.
std::optional<std::string> percent_decode(std::string_view text);

// Percent-encodes a path the way the pages' fileUrl does (encodeURIComponent per segment).
std::string percent_encode_path(std::string_view path);

// True when `path` equals `dir` or lies below it, comparing whole components.
bool path_within(std::string_view path, std::string_view dir);

class FileScope {
 public:
  explicit FileScope(std::string directory);

  // `path` is an absolute, already decoded path. Symbolic links and ".." are resolved by the
  // file system; a path that does not exist is judged by its deepest existing ancestor. A
  // scope that resolves to the system's temporary folder, or above it, allows nothing.
  FileDecision decide(const std::string& path) const;

  // The directory as given, before resolving.
  const std::string& directory() const { return directory_; }

 private:
  std::optional<std::string> root() const;

  std::string directory_;
  mutable std::mutex mutex_;
  mutable std::optional<std::string> resolved_;
  mutable bool refused_ = false;  // resolved to the temporary folder or above it
};

}  // namespace tess::shell
