#pragma once

#include "core/dispatcher.hpp"
#include "shell/shell.hpp"

namespace tess::app {

// get_settings, set_format, set_language, set_capture_sound, set_autostart, set_shortcut,
// update_selection_size and remember_ruler_size, with their follow-ups wired to the desktop.
void register_settings_commands(Dispatcher& d, shell::App app);

}  // namespace tess::app
