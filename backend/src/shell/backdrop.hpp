// A window's native backdrop: the picture the X server itself paints when the window maps,
// under a web view that stays see-through until its page draws the same picture.
#pragma once

#include "shell/shell.hpp"

namespace tess::shell::detail {

class WindowCore;

// UI thread only; before the window is shown. Nothing changes where the window is no X
// window or the picture is not of the window's kind.
void apply_backdrop(WindowCore& window, const Backdrop& backdrop);

}  // namespace tess::shell::detail
