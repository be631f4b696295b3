#pragma once

#include <cstdint>

#include "core/result.hpp"

namespace tess::shell {

// The first picture of a window this size that the process sends to an X server sets up
// the way the pixels travel (a shared-memory pool on both sides, written for the first
// time). Doing that once here, with an image nobody sees, spares the first real window.
// Does nothing outside X11.
Status warm_display_upload(std::uint32_t width, std::uint32_t height);

}  // namespace tess::shell
