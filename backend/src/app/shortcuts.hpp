// The six global shortcuts: registered with the hotkey service on X11, written as GNOME
// keybindings on GNOME under Wayland, and a press turned into its action.
#pragma once

#include "core/hotkey.hpp"
#include "shell/shell.hpp"

namespace tess::app {

// Registers all six anew from a fresh copy of the settings. Any thread; takes the settings
// lock itself, only to copy. Failures are lines on standard error.
void refresh_hotkeys(shell::App app);

// The shortcuts, then the autostart entry. Meant for the worker pool at setup.
void shortcut_startup_task(shell::App app, bool autostart);

// The hotkey service's handler; runs on its listener thread.
void global_shortcut_handler(shell::App app, const Hotkey& hotkey, HotkeyState state);

}  // namespace tess::app
