// The screen as the X server holds it, read by the tests themselves (GetImage): a few pixels
// to check, or the whole screen kept as a PNG file for a person to look at or to read back.
#pragma once

#include <string>

#include "core/picture.hpp"

namespace tess::test {

struct ScreenArea {
  int x = 0, y = 0, w = 0, h = 0;  // w or h 0: the whole drawable
};

// The RGBA pixels of `window` (the root window when 0) on `display` ("" for $DISPLAY), inside
// `area`; an empty picture when it can't be read.
Picture read_screen(const std::string& display = "", unsigned long window = 0,
                    ScreenArea area = {});

// All of `window` (the root when 0) as a PNG file at `path`; false when it can't be read or
// written.
bool save_screen(const std::string& path, const std::string& display = "",
                 unsigned long window = 0);

}  // namespace tess::test
