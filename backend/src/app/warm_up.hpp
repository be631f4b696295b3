#pragma once

#include "shell/shell.hpp"

namespace tess::app {

// The first capture of a process writes into fresh memory and the first overlay and
// workspace pay for the web process's first load of their pages; later ones find all of it
// ready. Soon after start, in the background, this does both once, out of sight. What it
// leaves warm goes back once the program has been idle a while (idle_release.hpp).
void warm_up(shell::App app);

}  // namespace tess::app
