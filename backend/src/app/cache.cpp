/*
 * Names the cache directory from the environment, falling back from the user's own directory to a
 * temporary one. It only builds paths and creates nothing.
 */
#include "app/cache.hpp"

#include <cstdlib>
#include <system_error>

#include "core/identity.hpp"
#include "core/user_dirs.hpp"

namespace tess::app {

std::filesystem::path user_cache_dir() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // An unset, empty or relative value falls through to the home directory.
  if (xdg && std::filesystem::path(xdg).is_absolute())
    return std::filesystem::path(xdg) / identity::kAppId;
  if (auto home = home_dir()) return *home / ".cache" / identity::kAppId;
  return {};
}

std::filesystem::path cache_dir() {
  auto dir = user_cache_dir();
  if (!dir.empty()) return dir;
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : tmp;
}

}  // namespace tess::app
