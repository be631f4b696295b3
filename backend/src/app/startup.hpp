// Assembly of the application, the setup routine and the handlers it installs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "shell/shell.hpp"

namespace tess::app {

// Builds the application and runs its event loop; answers the process exit status.
int run(int argc, char** argv);

// Once, on the UI thread, when the event loop starts.
Status setup_app(shell::App app);

// A later launch: its arguments (executable first) and working directory; runs on the
// single-instance service's thread.
void second_instance_handler(shell::App app, const std::vector<std::string>& args,
                             const std::string& working_directory);

// Answers true to keep "main" open (it hides to the tray instead).
bool main_window_close_handler(shell::App app);

}  // namespace tess::app
