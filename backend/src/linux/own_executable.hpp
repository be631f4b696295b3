#pragma once

#include <filesystem>

#include "core/result.hpp"

namespace tess {

// The executable of this process (/proc/self/exe).
Result<std::filesystem::path> running_executable();

// What others should start to reach this program: the launcher beside the running instance,
// so that a later start is handed over quickly; the running executable when there is none.
Result<std::filesystem::path> launcher_executable();

}  // namespace tess
