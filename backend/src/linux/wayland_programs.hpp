// Starts a screenshot program with an argument vector and waits for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tess::wayland {

// The exit status; empty when it could not start or died by a signal. The child shares
// this process's standard input, output and error, and gets the user's environment; there
// is no time limit.
std::optional<int> run_program(const std::vector<std::string>& argv);

}  // namespace tess::wayland
