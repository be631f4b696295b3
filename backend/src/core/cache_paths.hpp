// Where cached frames live and what they are called.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tess {

struct CacheEnvironment {
  std::optional<std::string> xdg_cache_home;
  std::optional<std::string> home;
  std::filesystem::path temp_dir;
};

// $XDG_CACHE_HOME (when absolute) or $HOME/.cache, joined with the application id; nullopt
// when neither names a place. Creates nothing.
std::optional<std::filesystem::path> user_cache_dir_from(const CacheEnvironment& env);
// The per-user one, or the system's temporary directory when there is none.
std::filesystem::path cache_dir_from(const CacheEnvironment& env);
// The same two from this process's environment (the password database stands in for $HOME;
// "/tmp" for a temporary directory that cannot be found).
std::optional<std::filesystem::path> user_cache_dir();
std::filesystem::path cache_dir();

inline std::filesystem::path frames_dir(const std::filesystem::path& cache) {
  return cache / "frames";
}
inline std::filesystem::path sounds_dir(const std::filesystem::path& cache) {
  return cache / "sounds";
}

// Nanoseconds since the Unix epoch; 0 before the epoch.
std::int64_t nanos_since_epoch(std::chrono::system_clock::time_point when);

// "{word}-{pid}-{nanos}.{extension}", e.g. "capture-412-1765868400123456789.bmp".
std::string cache_file_name(std::string_view word, long pid, std::int64_t nanos,
                            std::string_view extension);

// A frozen screen ("capture-…-….bmp") or preview ("preview-…-….png") of any run, by the
// pattern above with decimal numbers.
bool is_cached_frame_name(std::string_view name);

}  // namespace tess
