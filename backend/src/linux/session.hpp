// Probes of the desktop session and of the programs it offers. Each call reads the
// environment afresh; none keeps state.
#pragma once

#include <string>

namespace tess::linux_session {

// True when a regular file of that name lies in a directory of PATH (symbolic links
// followed; execute permission is not tested). An empty PATH element is the current directory.
bool has_command(const std::string& name);

bool is_wayland_session();
bool is_gnome_session();

}  // namespace tess::linux_session
