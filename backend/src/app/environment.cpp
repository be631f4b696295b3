#include "app/environment.hpp"

#include <malloc.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "linux/child_process.hpp"
#include "shell/ui_process_gl.hpp"
#include "shell/web_view.hpp"

namespace tess::app {
namespace {

// For this process and its web views only: the programs it starts get the user's value back.
void set_for_self(const char* name, const std::string& value) {
  child_process::keep_user_value(name);
  setenv(name, value.c_str(), 1);
}

}  // namespace

void prepare_environment() {
  // WebKitGTK's Wayland path lacks what the overlay and the ruler need; prefer X11/XWayland.
  if (!std::getenv("TESSVANE_KEEP_BACKEND") && !std::getenv("GDK_BACKEND") &&
      std::getenv("DISPLAY"))
    set_for_self("GDK_BACKEND", "x11");
  // The DMA-BUF renderer paints nothing on many drivers and under Xvfb.
  if (!std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"))
    set_for_self("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  // WebKit's reading: any value but "0" turns the renderer off. Without the extension the web
  // process would run without the driver.
  const char* dmabuf = std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  if (dmabuf && std::string_view(dmabuf) != "0" && !shell::detail::web_extension_dir().empty()) {
    for (const auto& hidden : shell::kHiddenFromUiProcess)
      child_process::keep_user_value(hidden.name);
    shell::hide_gl_from_this_process();
  }
  // The web processes fill screen-sized buffers (decoded pictures, canvases) in fresh memory:
  // WebKit's own heap maps them page by page, the C library's can ask for huge pages, which
  // fill a 4K screen's 33 MB many times faster. The pages are our own, never remote content;
  // a browser started from here gets the user's values back.
  if (!std::getenv("Malloc")) set_for_self("Malloc", "1");
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  std::string t = tunables ? tunables : "";
  if (t.find("glibc.malloc.hugetlb") == std::string::npos)
    set_for_self("GLIBC_TUNABLES", t + (t.empty() ? "" : ":") + "glibc.malloc.hugetlb=1");
}

void return_large_blocks_when_freed() {
  // A fixed threshold also fixes the trim threshold at its default. The cost is a fresh
  // screen-sized mapping per capture; the grabs themselves reuse kept MIT-SHM segments.
  mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
}

}  // namespace tess::app
