// A light real window manager (openbox) on the test's display, for what only a window manager
// does: maximising, full-screen states, keeping windows out of panel areas.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "harness/harness.hpp"

namespace tess::test {

class WindowManager {
 public:
  WindowManager();
  // False when openbox did not take the display in time.
  bool ready() const { return ready_; }

 private:
  TempDir dir_;
  Child wm_;
  bool ready_ = false;
};

// The id of the first visible window whose whole name matches the regular expression `name`.
std::optional<std::uint32_t> visible_window_id(const std::string& name);
// An X property of a window as xprop prints it ("" when xprop fails).
std::string window_property(std::uint32_t xid, const std::string& property);
// Whether the window's Motif hints let the window manager offer to maximise it (no hints: yes).
bool offers_maximise(std::uint32_t xid);
// Both _NET_WM_STATE_MAXIMIZED_VERT and _HORZ are set on the window.
bool maximized(std::uint32_t xid);

}  // namespace tess::test
