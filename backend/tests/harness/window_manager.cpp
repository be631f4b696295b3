#include "harness/window_manager.hpp"

#include <cstdio>
#include <sstream>

namespace tess::test {

WindowManager::WindowManager() : wm_({"openbox", "--sm-disable"}) {
  ready_ = wait_until(
      [] {
        return run_capture({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
               std::string::npos;
      },
      20s);
}

std::optional<std::uint32_t> visible_window_id(const std::string& name) {
  std::istringstream ids(
      run_capture({"xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"}));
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
