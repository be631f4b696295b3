// The capture pipeline's commands and the cached image files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/picture.hpp"
#include "core/region_rect.hpp"
#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "shell/shell.hpp"

namespace tess::app {

// Writes a preview PNG into the cache's "frames" folder; answers its path.
Result<std::filesystem::path> cache_png(const Picture& picture);

// Commands (UI thread).
Result<nlohmann::ordered_json> get_capture(shell::App app);  // CapturePayload
Status complete_region(shell::App app, const RegionRect& rect);

}  // namespace tess::app
