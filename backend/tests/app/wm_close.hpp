// What a window manager sends when the user closes a window: WM_DELETE_WINDOW of the
// WM_PROTOCOLS the window takes part in. Include after every other header: Xlib defines words
// that they use as names.
#pragma once

#include <X11/Xlib.h>
#undef Status
#undef Bool
#undef None

namespace tess::test {

inline bool ask_to_close(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
  XSync(display, False);
  XCloseDisplay(display);
  return sent;
}

}  // namespace tess::test
