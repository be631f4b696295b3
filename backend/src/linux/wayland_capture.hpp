// Wayland capture: a screenshot of the whole desktop from grim, the desktop portal,
// spectacle or gnome-screenshot, cut to one monitor.
#pragma once

#include <filesystem>
#include <optional>

#include "core/capture_types.hpp"
#include "core/result.hpp"

namespace tess::wayland {

// `folder` holds the temporary screenshot file. On failure the portal's text is answered;
// the programs fail silently.
Result<RawCapture> capture(const std::filesystem::path& folder,
                           const std::optional<MonitorRect>& monitor);

}  // namespace tess::wayland
