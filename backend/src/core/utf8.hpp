// UTF-8 checks for texts that come from the file system or the environment.
#pragma once

#include <string>
#include <string_view>

namespace tess {

bool is_valid_utf8(std::string_view bytes);
// Every ill-formed sequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace tess
