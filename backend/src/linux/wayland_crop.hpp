// Keeps the part of a whole-desktop screenshot that one monitor shows.
#pragma once

#include <optional>

#include "core/capture_types.hpp"
#include "core/picture.hpp"

namespace tess::wayland {

// The screenshot's top-left pixel is desktop (0, 0). A monitor that does not lie wholly
// inside the image keeps the whole image, at 0, 0.
RawCapture crop_to_monitor(Picture shot, const std::optional<MonitorRect>& monitor);

}  // namespace tess::wayland
