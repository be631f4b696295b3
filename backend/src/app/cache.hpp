// The application's cache directory: the pages may fetch its files and nothing else.
#pragma once

#include <filesystem>

namespace tess::app {

// $XDG_CACHE_HOME (when absolute) or ~/.cache, joined with the application id; empty when
// neither can be named.
std::filesystem::path user_cache_dir();

// user_cache_dir(), or the system's temporary directory when there is none.
std::filesystem::path cache_dir();

}  // namespace tess::app
