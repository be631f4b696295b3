#include "shell/display_pool.hpp"

#include <gdk/gdk.h>
#include <sys/mman.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace tess::shell {

void release_display_pool() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  // The server must have read every upload before the pages under them go.
  XSync(GDK_DISPLAY_XDISPLAY(display), False);
  // Cairo names no pool of its own; the System V segments of this process are its pools (the
  // captures travel through memfd segments). Removing their pages frees them for the server
  // too, where unmapping them would only hide them from this process.
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find(" /SYSV") == std::string::npos) continue;
    std::uintptr_t start = 0, end = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) != 3) continue;
    if (perms[1] != 'w' || perms[3] != 's' || end <= start) continue;
    (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_REMOVE);
  }
#endif
}

}  // namespace tess::shell
