// The one entry through which the application captures the screen.
#pragma once

#include <filesystem>
#include <optional>

#include "core/capture_types.hpp"
#include "core/result.hpp"

namespace tess {

// Wayland sessions try the Wayland path, then X11 (XWayland) with the monitor under the
// pointer; when both fail the Wayland text is answered. Other sessions use X11 alone.
// `monitor` only cuts Wayland screenshots.
Result<RawCapture> capture_monitor(const std::filesystem::path& folder,
                                   const std::optional<MonitorRect>& monitor);

// Gives back the memory kept for the next capture that no capture holds. Any thread.
void release_capture_memory();

}  // namespace tess
