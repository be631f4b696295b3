#pragma once

namespace tess::shell {

// UI thread only, between paints. A screen-sized window's paints reach an X server through
// cairo's shared-memory pool, which keeps every page it was given (in this process and in the
// server) for as long as the process lives, though each paint's image lives only during that
// paint. This gives those pages back; the pool stays attached, and the next paint only writes
// fresh pages again. Does nothing outside X11.
void release_display_pool();

}  // namespace tess::shell
