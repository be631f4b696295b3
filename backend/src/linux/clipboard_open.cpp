#include "linux/clipboard_writer.hpp"
#include "linux/session.hpp"

namespace tess::clipboard {

Result<std::unique_ptr<Writer>> open_writer() {
  // X11 programs paste from the X server, whatever Wayland socket happens to answer too.
  if (!linux_session::is_wayland_session()) return open_x11_writer();
  auto wayland = open_wayland_writer();
  if (wayland) return wayland;
  auto x11 = open_x11_writer();
  if (x11) return x11;
  return fail(wayland.error() + "; " + x11.error());
}

}  // namespace tess::clipboard
