#include "shell/file_scope.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace tess::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> real_path(const std::string& path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return std::nullopt;
  return std::string(buffer);
}

std::vector<std::string> split(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The system's temporary folder holds every program's files. Each name a lookup may take for
// it counts: the variables that name it and the folder used when none does.
bool holds_temporary_folder(const std::string& root) {
  std::vector<std::string> names;
  for (const char* variable : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"})
    if (const char* value = std::getenv(variable); value && value[0] == '/') names.push_back(value);
  names.emplace_back("/tmp");
  for (const auto& name : names)
    if (auto folder = real_path(name); folder && path_within(*folder, root)) return true;
  return false;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    out.push_back(c);
  }
  return out;
}

std::string percent_encode_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                std::string_view("-_.!~*'()/").find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

bool path_within(std::string_view path, std::string_view dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  if (dir == "/") return !path.empty() && path.front() == '/';
  if (path.substr(0, dir.size()) != dir) return false;
  return path.size() == dir.size() || path[dir.size()] == '/';
}

FileScope::FileScope(std::string directory) : directory_(std::move(directory)) {
  (void)root();
}

// Resolved once; a scope that does not exist yet is resolved when it first does. A scope that
// is the temporary folder or lies above it serves nothing.
std::optional<std::string> FileScope::root() const {
  std::lock_guard lock(mutex_);
  if (!resolved_ && !refused_ && !directory_.empty() && directory_.front() == '/') {
    resolved_ = real_path(directory_);
    if (resolved_ && holds_temporary_folder(*resolved_)) {
      resolved_.reset();
      refused_ = true;
    }
  }
  return resolved_;
}

FileDecision FileScope::decide(const std::string& path) const {
  auto scope = root();
  if (!scope || path.empty() || path.front() != '/') return {};
  if (auto resolved = real_path(path)) {
    if (!path_within(*resolved, *scope)) return {};
    struct stat st {};
    if (::stat(resolved->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return {FileVerdict::Missing, {}};
    return {FileVerdict::Allowed, *resolved};
  }
  // Missing: judge where it would be by its deepest existing ancestor, so that a link out of
  // the scope does not tell which files exist behind it.
  auto parts = split(path);
  for (std::size_t keep = parts.size(); keep-- > 0;) {
    std::string prefix;
    for (std::size_t i = 0; i < keep; ++i) {
      prefix.push_back('/');
      prefix += parts[i];
    }
    auto ancestor = real_path(prefix.empty() ? std::string(1, '/') : prefix);
    if (!ancestor) continue;
    for (std::size_t i = keep; i < parts.size(); ++i)
      if (parts[i] == "..") return {};
    if (!path_within(*ancestor, *scope)) return {};
    return {FileVerdict::Missing, {}};
  }
  return {};
}

}  // namespace tess::shell
