// The capture pipeline's commands and the cached image files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/region_rect.hpp"
#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "shell/shell.hpp"

namespace tess::app {

// Writes a preview PNG into the cache's "frames" folder; answers its path.
Result<std::filesystem::path> cache_png(std::uint32_t width, std::uint32_t height,
                                        const std::vector<std::uint8_t>& rgba);

// Commands (UI thread).
Result<nlohmann::ordered_json> get_capture(shell::App app);  // CapturePayload
Status complete_region(shell::App app, const RegionRect& rect);

}  // namespace tess::app
