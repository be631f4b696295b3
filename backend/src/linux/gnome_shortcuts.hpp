// The program's shortcuts as GNOME custom keybindings, written and removed through the
// gsettings program. Every call waits for each gsettings run; none reports back.
#pragma once

#include <string>
#include <vector>

#include "core/hotkey_table.hpp"

namespace tess::gnome {

// Rewrites the list: other programs' entries first, then one entry for each pair whose
// shortcut converts and whose three keys could be set. Nothing without gsettings.
void install_gnome(const std::vector<ShortcutPair>& pairs);
// The same for a given executable (install_gnome takes the launcher beside the running executable).
void install_gnome_for(const std::string& executable, const std::vector<ShortcutPair>& pairs);

// Resets the program's entries and drops them from the list.
void remove_gnome();

// Runs gsettings with these arguments, output discarded; true on exit status 0.
bool gsettings(const std::vector<std::string>& args);

}  // namespace tess::gnome
