// Asks the window manager to raise and focus a window (_NET_ACTIVE_WINDOW).
#pragma once

#include <cstdint>

namespace tess::x11 {

// Best effort: every failure is silent, the caller learns nothing of the outcome.
void activate_window(std::uint32_t window);

}  // namespace tess::x11
