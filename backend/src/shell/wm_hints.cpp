#include "shell/wm_hints.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <vector>

namespace tess::shell::detail {
namespace {

// The 32-bit items of `property` on `window` when it has `type`; empty otherwise.
std::vector<unsigned long> property_items(Display* x, Window window, Atom property, Atom type) {
  std::vector<unsigned long> out;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x, window, property, 0, 4096, False, type, &actual, &format, &count,
                         &after, &data) == Success &&
      actual == type && format == 32 && data) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    out.assign(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

}  // namespace

bool window_manager_supports(GdkScreen* screen, const char* hint) {
  if (!GDK_IS_X11_SCREEN(screen)) return false;
  GdkDisplay* display = gdk_screen_get_display(screen);
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const Window root = GDK_WINDOW_XID(gdk_screen_get_root_window(screen));
  const Atom check = gdk_x11_get_xatom_by_name_for_display(display, "_NET_SUPPORTING_WM_CHECK");
  const Atom supported = gdk_x11_get_xatom_by_name_for_display(display, "_NET_SUPPORTED");
  const Atom wanted = gdk_x11_get_xatom_by_name_for_display(display, hint);
  // A manager that has gone leaves its root properties behind; its check window, which names
  // itself, goes with it.
  gdk_x11_display_error_trap_push(display);
  auto named = property_items(x, root, check, XA_WINDOW);
  bool alive = named.size() == 1 && property_items(x, Window(named[0]), check, XA_WINDOW) == named;
  gdk_x11_display_error_trap_pop_ignored(display);
  if (!alive) return false;
  for (unsigned long atom : property_items(x, root, supported, XA_ATOM))
    if (atom == wanted) return true;
  return false;
}

}  // namespace tess::shell::detail
