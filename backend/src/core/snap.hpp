// Whether the program runs as a Snap package: SNAP_NAME set to valid UTF-8, even empty.
#pragma once

namespace tess {

bool running_as_snap();

}  // namespace tess
