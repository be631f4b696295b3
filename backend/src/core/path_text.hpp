// Paths as text for the pages.
#pragma once

#include <filesystem>
#include <string>

#include "core/utf8.hpp"

namespace tess {

// Invalid UTF-8 sequences become U+FFFD, as the pages need valid text.
inline std::string path_to_text(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

}  // namespace tess
