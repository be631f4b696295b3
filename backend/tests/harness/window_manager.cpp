#include "harness/window_manager.hpp"

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <sstream>

namespace tess::test {
namespace {

// Whether a window mapped now is managed: the one sure sign that the window manager reads
// its events.
bool manages_a_new_window() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 10, 10, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  xcb_map_window(c, w);
  xcb_flush(c);
  char id[16];
  std::snprintf(id, sizeof id, "0x%x", w);
  const bool managed = wait_until(
      [&] {
        return run_capture({"xprop", "-root", "_NET_CLIENT_LIST"}).find(id) != std::string::npos;
      },
      60s);
  xcb_disconnect(c);
  return managed;
}

}  // namespace

// Openbox announces itself (_NET_SUPPORTING_WM_CHECK) before it redirects the root's windows
// to itself: a window mapped in between is never managed, and a panel then never reserves
// its rows. Its start-up command runs once it manages windows.
WindowManager::WindowManager()
    : wm_({"openbox", "--sm-disable", "--startup", "touch " + dir_ / "started"}) {
  ready_ = wait_until([&] { return access((dir_ / "started").c_str(), F_OK) == 0; }, 60s) &&
           manages_a_new_window();
}

std::optional<std::uint32_t> visible_window_id(const std::string& name) {
  std::istringstream ids(search_visible_windows("^" + name + "$"));
  unsigned long id = 0;
  if (!(ids >> id)) return std::nullopt;
  return static_cast<std::uint32_t>(id);
}

std::string window_property(std::uint32_t xid, const std::string& property) {
  return run_capture({"xprop", "-id", std::to_string(xid), property});
}

bool offers_maximise(std::uint32_t xid) {
  // "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = flags, functions, decorations, ..."
  const std::string hints = window_property(xid, "_MOTIF_WM_HINTS");
  unsigned long flags = 0, functions = 0;
  const auto at = hints.find(" = ");
  if (at == std::string::npos ||
      std::sscanf(hints.c_str() + at, " = %lx, %lx", &flags, &functions) != 2 || !(flags & 1))
    return true;
  constexpr unsigned long kAll = 1, kMaximise = 16;  // with "all", the others are taken away
  return (functions & kAll) ? !(functions & kMaximise) : (functions & kMaximise) != 0;
}

bool maximized(std::uint32_t xid) {
  const std::string state = window_property(xid, "_NET_WM_STATE");
  return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
         state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
}

}  // namespace tess::test
