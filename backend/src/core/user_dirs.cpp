/*
 * Finds the home, configuration and pictures folders, trying the environment first and falling
 * back step by step. pictures_dir() builds on config_dir() and home_dir(), and config_dir() builds
 * on home_dir(). An empty optional means that no source gave a usable value; none of the functions
 * checks that the folder exists.
 */
#include "core/user_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace tess {
namespace {

// An empty or relative value counts as unset, so the caller moves on to its next source.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

// One value of user-dirs.dirs: "$HOME/..." or an absolute path, in double quotes,
// with backslash escapes.
std::optional<std::filesystem::path> user_dirs_value(std::string raw,
                                                     const std::filesystem::path& home) {
  // The size test comes first because a lone quote is both front and back.
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return std::nullopt;
  raw = raw.substr(1, raw.size() - 2);
  std::string value;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // The escaped character is taken as it is; a backslash at the very end has nothing to escape
    // and is kept.
    if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
    value.push_back(raw[i]);
  }
  std::filesystem::path result;
  if (value.rfind("$HOME", 0) == 0) {
    std::string rest = value.substr(5);
    // Refuses names that merely begin with $HOME, such as "$HOMER/x".
    if (!rest.empty() && rest.front() != '/') return std::nullopt;
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    // A folder set to the home folder itself means the user disabled it.
    if (rest.empty()) return std::nullopt;
    // rest must be relative here: joining a path that starts with a slash would discard home.
    result = home / rest;
  } else if (!value.empty() && value.front() == '/') {
    result = value;
  } else {
    return std::nullopt;
  }
  return result;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
    return std::filesystem::path(home);
  }
  // getpwuid_r() puts the strings that entry points to in this buffer, so it must outlive the copy
  // into the returned path.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> config_dir() {
  if (auto dir = absolute_env("XDG_CONFIG_HOME")) return dir;
  if (auto home = home_dir()) return *home / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> pictures_dir() {
  if (auto dir = absolute_env("XDG_PICTURES_DIR")) return dir;
  const auto config = config_dir();
  const auto home = home_dir();
  if (!config || !home) return std::nullopt;
  // A file that cannot be opened yields no lines, and the result is empty.
  std::ifstream in(*config / "user-dirs.dirs");
  std::optional<std::filesystem::path> found;
  const std::string key = "XDG_PICTURES_DIR=";
  for (std::string line; std::getline(in, line);) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
      value.pop_back();
    // This also holds for a bad last value: it clears a folder found on an earlier line.
    found = user_dirs_value(value, *home);  // the last assignment counts, as in a shell
  }
  return found;
}

}  // namespace tess
