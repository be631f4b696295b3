#pragma once

#include "shell/shell.hpp"

namespace tess::app {

// The constant record the shell is built from: identity, the hidden main window, the file
// scope of the pages, the drag grants and the window icon.
shell::Config build_shell_configuration();

// The labels every page permission names.
inline constexpr const char* kWindowLabels[] = {"capture", "main", "preview", "ruler",
                                                "ruler-settings"};

}  // namespace tess::app
