// What the running X11 window manager says it supports, asked of the server each time.
#pragma once

#include <gdk/gdk.h>

namespace tess::shell::detail {

// True when a window manager runs on `screen` (an X11 screen) and lists `hint` (an atom name
// such as "_NET_WM_STATE_FULLSCREEN") among what it supports. GDK's own answer is kept for
// 15 s, so a window manager that came up after the first question (XWayland started for our
// own connection) would go unseen. UI thread only.
bool window_manager_supports(GdkScreen* screen, const char* hint);

}  // namespace tess::shell::detail
