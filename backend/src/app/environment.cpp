#include "app/environment.hpp"

#include <cstdlib>

namespace tess::app {

void prepare_environment() {
  // WebKitGTK's Wayland path lacks what the overlay and the ruler need; prefer X11/XWayland.
  if (!std::getenv("TESSVANE_KEEP_BACKEND") && !std::getenv("GDK_BACKEND") &&
      std::getenv("DISPLAY"))
    setenv("GDK_BACKEND", "x11", 1);
  // The DMA-BUF renderer paints nothing on many drivers and under Xvfb.
  if (!std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
}

}  // namespace tess::app
