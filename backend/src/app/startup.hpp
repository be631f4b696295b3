// Assembly of the application, the setup routine and the handlers it installs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "shell/shell.hpp"

namespace tess::app {

// Builds the application and runs its event loop; answers the process exit status.
// `also_serve`, when given, receives the application and the page-command handler once this
// process is the running instance, on the UI thread before the event loop starts (test builds
// use it). `wrap_page_calls`, when given, wraps the handler that the pages' own calls reach.
int run(int argc, char** argv,
        const std::function<void(shell::App, const shell::CommandHandler&)>& also_serve = {},
        const std::function<shell::CommandHandler(shell::CommandHandler)>& wrap_page_calls = {});

// Once, on the UI thread, when the event loop starts.
Status setup_app(shell::App app);

// A later launch: its arguments (executable first) and working directory; runs on the
// single-instance service's thread.
void second_instance_handler(shell::App app, const std::vector<std::string>& args,
                             const std::string& working_directory);

// Answers true to keep "main" open (it hides to the tray instead).
bool main_window_close_handler(shell::App app);

}  // namespace tess::app
