// The desktop's hotkey service for this session. X11 is the only back end: Wayland offers
// applications no way to grab keys.
#pragma once

#include <memory>

#include "core/hotkey_table.hpp"
#include "core/result.hpp"

namespace tess::hotkeys {

// Connects to the display named by DISPLAY and starts the listener thread.
Result<std::unique_ptr<HotkeyService>> open_service(HotkeyHandler handler);

}  // namespace tess::hotkeys
