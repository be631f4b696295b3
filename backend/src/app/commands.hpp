// The page commands: names, argument decoding and the bodies the backend answers with.
#pragma once

#include <memory>
#include <optional>

#include "shell/shell.hpp"

namespace tess::app {

// The handler the shell calls for every page command, on the UI thread. `app` is filled in
// once the application is built, before any page can call.
shell::CommandHandler command_dispatcher(const std::optional<shell::App>* app);

inline constexpr const char* kWebsite = "https://tessvane.quorvel.com/";

}  // namespace tess::app
