// The XDG autostart entry that starts the program hidden in the tray at login.
// Left alone when the program runs as a Snap package.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tess::autostart {

// Writes (true) or removes (false) <config dir>/autostart/tessvane.desktop.
Status configure(bool enabled);

// The same for a given executable path; configure takes the launcher beside the running
// executable (from /proc/self/exe), or that executable itself when there is none.
Status configure_for(bool enabled, const std::filesystem::path& executable);

// The entry's nine lines for `executable`.
std::string desktop_entry(const std::filesystem::path& executable);

// The executable as the Exec key's value: unchanged unless it holds a character that
// the Desktop Entry rules reserve, then double-quoted with the inner escapes.
std::string exec_program(std::string_view executable);

}  // namespace tess::autostart
