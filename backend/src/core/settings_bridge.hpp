// Registers the eight settings commands and is_snap with a dispatcher.
#pragma once

#include "core/dispatcher.hpp"
#include "core/settings_commands.hpp"

namespace tess {

// `commands` must outlive the dispatcher.
void add_settings_commands(Dispatcher& dispatcher, SettingsCommands& commands);

}  // namespace tess
