// Bytes to UTF-8 text, each invalid sequence replaced by U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace tess {

std::string utf8_lossy(std::string_view bytes);

}  // namespace tess
