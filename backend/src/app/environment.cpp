#include "app/environment.hpp"

#include <cstdlib>
#include <string>

namespace tess::app {

void prepare_environment() {
  // WebKitGTK's Wayland path lacks what the overlay and the ruler need; prefer X11/XWayland.
  if (!std::getenv("TESSVANE_KEEP_BACKEND") && !std::getenv("GDK_BACKEND") &&
      std::getenv("DISPLAY"))
    setenv("GDK_BACKEND", "x11", 1);
  // The DMA-BUF renderer paints nothing on many drivers and under Xvfb.
  if (!std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"))
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
  // The web processes fill screen-sized buffers (decoded pictures, canvases) in fresh memory:
  // WebKit's own heap maps them page by page, the C library's can ask for huge pages, which
  // fill a 4K screen's 33 MB many times faster. The pages are our own, never remote content.
  if (!std::getenv("Malloc")) setenv("Malloc", "1", 1);
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  std::string t = tunables ? tunables : "";
  if (t.find("glibc.malloc.hugetlb") == std::string::npos) {
    t += t.empty() ? "glibc.malloc.hugetlb=1" : ":glibc.malloc.hugetlb=1";
    setenv("GLIBC_TUNABLES", t.c_str(), 1);
  }
}

}  // namespace tess::app
