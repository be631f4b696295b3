// What a command line asks of the program.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tess {

// The action of the first "--tool NAME" or "--tool=NAME"; "--tool" as the last argument ends
// the scan with none. The name is not checked here. An argument that is not valid UTF-8 is
// no option and the scan goes past it. `args` starts with the executable.
std::optional<std::string> requested_action(const std::vector<std::string>& args);

// True when some argument is exactly "--minimized".
bool asks_minimized(const std::vector<std::string>& args);

}  // namespace tess
