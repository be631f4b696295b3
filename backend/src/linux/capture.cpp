/*
 * Takes the X11 path outside Wayland sessions; otherwise falls back to X11 when Wayland fails, and
 * answers the Wayland error if both do, dropping the X11 one.
 */
#include "linux/capture.hpp"

#include "linux/session.hpp"
#include "linux/wayland_capture.hpp"
#include "linux/x11_capture.hpp"

namespace tess {

Result<RawCapture> capture_monitor(const std::filesystem::path& folder,
                                   const std::optional<MonitorRect>& monitor) {
  if (!linux_session::is_wayland_session()) return x11::capture();
  auto wayland = wayland::capture(folder, monitor);
  if (wayland) return wayland;
  auto x11 = x11::capture();
  if (x11) return x11;
  return wayland;
}

void release_capture_memory() {
  x11::release_kept_memory();
}

}  // namespace tess
