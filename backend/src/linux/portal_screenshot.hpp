// One Screenshot request to the XDG desktop portal over the session bus.
#pragma once

#include <string>

#include "core/result.hpp"

namespace tess::wayland {

// Blocks until the portal answers, without a time limit, or leaves the bus; answers the
// file it wrote.
Result<std::string> portal_screenshot();

}  // namespace tess::wayland
