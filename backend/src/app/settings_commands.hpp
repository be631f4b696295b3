#pragma once

#include <memory>

#include "core/settings_commands.hpp"
#include "shell/shell.hpp"

namespace tess::app {

// The settings commands with their follow-ups wired to the desktop: the settings file, the
// autostart entry, the tray and the capture sound.
std::unique_ptr<SettingsCommands> make_settings_commands(shell::App app);

}  // namespace tess::app
