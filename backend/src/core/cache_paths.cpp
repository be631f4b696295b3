/*
 * Finds the cache directory, and builds and recognises the names of cached files. The functions
 * ending in _from decide purely from the values passed in, while user_cache_dir() and cache_dir()
 * first collect those from the process. cache_file_name() and is_cached_frame_name() rely on the
 * same word-pid-nanos pattern, so they have to change together.
 */
#include "core/cache_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "core/identity.hpp"

namespace tess {
namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> password_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no limit to report; 16384 bytes then serve.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives return code 0 and a null result, so both are tested.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir)
    return std::nullopt;
  // Copied out because pw_dir points into the local buffer.
  return std::string(found->pw_dir);
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

CacheEnvironment user_environment() {
  CacheEnvironment e;
  e.xdg_cache_home = env("XDG_CACHE_HOME");
  e.home = env("HOME");
  if (!e.home || e.home->empty()) e.home = password_home();
  return e;
}

}  // namespace

std::optional<std::filesystem::path> user_cache_dir_from(const CacheEnvironment& env) {
  // An empty or relative value counts as unset, and the home directory is tried next.
  if (env.xdg_cache_home && !env.xdg_cache_home->empty() &&
      std::filesystem::path(*env.xdg_cache_home).is_absolute())
    return std::filesystem::path(*env.xdg_cache_home) / identity::kAppId;
  if (env.home && !env.home->empty())
    return std::filesystem::path(*env.home) / ".cache" / identity::kAppId;
  return std::nullopt;
}

std::filesystem::path cache_dir_from(const CacheEnvironment& env) {
  return user_cache_dir_from(env).value_or(env.temp_dir);
}

std::optional<std::filesystem::path> user_cache_dir() {
  return user_cache_dir_from(user_environment());
}

std::filesystem::path cache_dir() {
  CacheEnvironment e = user_environment();
  std::error_code ec;
  e.temp_dir = std::filesystem::temp_directory_path(ec);
  if (ec) e.temp_dir = "/tmp";
  return cache_dir_from(e);
}

std::int64_t nanos_since_epoch(std::chrono::system_clock::time_point when) {
  // The clock counts signed 64-bit nanoseconds already, so only the sign needs a check.
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
  return nanos.count() < 0 ? 0 : nanos.count();
}

std::string cache_file_name(std::string_view word, long pid, std::int64_t nanos,
                            std::string_view extension) {
  std::string name(word);
  name += '-';
  name += std::to_string(pid);
  name += '-';
  name += std::to_string(nanos);
  name += '.';
  name += extension;
  return name;
}

bool is_cached_frame_name(std::string_view name) {
  std::string_view rest;
  if (name.starts_with("capture-") && name.ends_with(".bmp"))
    rest = name.substr(8, name.size() - 12);
  else if (name.starts_with("preview-") && name.ends_with(".png"))
    rest = name.substr(8, name.size() - 12);
  else
    return false;
  // "capture-412-99.bmp" leaves "412-99" here. A further dash would fall into the second part and
  // fail the digit test, as would an empty part.
  auto dash = rest.find('-');
  if (dash == std::string_view::npos) return false;
  return all_digits(rest.substr(0, dash)) && all_digits(rest.substr(dash + 1));
}

}  // namespace tess
