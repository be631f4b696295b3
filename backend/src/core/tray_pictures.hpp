// Pictures of the tray icon and the tray menu's items, drawn pixel by pixel: every pixel is
// fully opaque or fully transparent, and a later step replaces what an earlier one set.
#pragma once

#include <string_view>

#include "core/picture.hpp"

namespace tess {

// 32 x 32: a dark rounded square with a red viewfinder and a lens.
Picture tray_icon();

// 16 x 16 picture of the menu item `id` ("open", "variable", "region", "full", "color",
// "magnifier", "ruler", "quit"); any other id gives the bare dark ground.
Picture menu_icon(std::string_view id);

}  // namespace tess
