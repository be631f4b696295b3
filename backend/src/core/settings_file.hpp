// Where the settings file lives, reading it at start and writing it after a change.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/result.hpp"
#include "core/settings.hpp"

namespace tess {

// <config dir>/<app id>/settings.json, or ./settings.json without a config dir.
// Computed anew at each call.
std::filesystem::path settings_path();

// A larger settings file is refused unread.
inline constexpr std::uintmax_t kSettingsFileLimit = 1u << 20;

// The file's settings, or a failure for any reason (missing, unreadable, refused, too large).
Result<Settings> read_settings_file(const std::filesystem::path& path);

// Writes the file form to a temporary file beside `path`, flushes it to disk and
// renames it over `path`, so that a crash leaves either the old or the new file.
// Error texts are the system's ("... (os error N)") or the file form's.
Status write_settings_file(const std::filesystem::path& path, const Settings& settings);

// write_settings_file at settings_path().
Status persist_settings(const Settings& settings);

// The settings a start begins with: the file at settings_path(), or the defaults when
// it cannot be read, after the ruler-thickness migrations (which may write the file).
Settings load_startup_settings();

}  // namespace tess
