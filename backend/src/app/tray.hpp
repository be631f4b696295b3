// The tray icon and its menu.
#pragma once

#include <string>

#include "core/result.hpp"
#include "shell/shell.hpp"

namespace tess::app {

// Creates the tray icon, or refreshes the existing one, from a fresh copy of the settings.
// The shell's error is answered unchanged; nothing is printed. Any thread.
Status install_tray(shell::App app);

// UI thread.
void tray_click_handler(shell::App app, const shell::TrayEvent& event);
void tray_menu_handler(shell::App app, const std::string& id);

}  // namespace tess::app
