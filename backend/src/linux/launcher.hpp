// Starting a desktop helper program without waiting for it.
#pragma once

#include <string>
#include <vector>

#include "core/result.hpp"

namespace tess::launcher {

// Starts argv (found through PATH) with this process's standard streams and the user's
// environment, and answers once it has started; the child is reaped in the background. The system's
// text when it can't start.
Status spawn_detached(const std::vector<std::string>& argv);

}  // namespace tess::launcher
