// The local path of the file URI that the screenshot portal answers.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tess::wayland {

// "file://" (exact case), an authority that is dropped, then a percent-encoded path.
Result<std::string> path_from_uri(std::string_view uri);

}  // namespace tess::wayland
