#pragma once

#include <chrono>
#include <optional>

#include "core/capture_types.hpp"

#include "shell/shell.hpp"

namespace tess::app {

// How long the program keeps what speeds up the next capture once neither the overlay nor the
// workspace is on screen: captures in quick succession find it warm, a program left in the
// tray gives it back.
inline constexpr std::chrono::seconds kIdleQuiet{30};

// After a release, the next tool run warms the capture memory and the display's upload pool
// again on the pool during its wait before the capture, so that its capture does not pay for
// fresh memory. `monitor` is where its overlay will show. Does nothing when nothing was given back.
void rewarm_if_released(shell::App app, const std::optional<MonitorRect>& monitor);

// From now on, each time neither window has been on screen for kIdleQuiet (and when the shell
// is asked to release at once): what the last capture left goes, its frozen screen when it is
// older than the quiet period, the capture memory kept for the next one, and the C library's
// free heap pages.
void release_memory_when_idle(shell::App app);

}  // namespace tess::app
