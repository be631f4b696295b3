// The page commands: names, argument decoding and the bodies the backend answers with.
#pragma once

#include "shell/shell.hpp"

namespace tess::app {

// The handler the shell calls for every page command, on the UI thread.
shell::CommandHandler command_dispatcher();

inline constexpr const char* kWebsite = "https://tessvane.quorvel.com/";

}  // namespace tess::app
