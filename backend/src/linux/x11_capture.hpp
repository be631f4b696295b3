// Captures the X monitor under the mouse pointer: through shared memory kept between captures
// when the server offers it, else with one GetImage request.
#pragma once

#include "core/capture_types.hpp"
#include "core/result.hpp"

namespace tess::x11 {

// Reaches the X server (or XWayland) named by DISPLAY; alpha is 255 everywhere.
Result<RawCapture> capture();

// Gives back the kept segments that no capture holds; the next capture pays for fresh ones.
void release_kept_memory();

}  // namespace tess::x11
