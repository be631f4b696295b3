// Paths as text for the pages.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tess {

// Valid UTF-8 stays; each maximal invalid subpart becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

inline std::string path_to_text(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

}  // namespace tess
