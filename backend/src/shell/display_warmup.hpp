#pragma once

#include <cstdint>

#include "core/result.hpp"

namespace tess::shell {

// The first picture of a window this size that the process sends to an X server sets up
// the way the pixels travel (a shared-memory pool on both sides, written for the first
// time). Doing that once here, with an image nobody sees, spares the first real window.
// Does nothing outside X11.
Status warm_display_upload(std::uint32_t width, std::uint32_t height);

// Gives that pool's pages back again (in this process and in the server), from any thread.
void give_back_display_upload();

}  // namespace tess::shell
