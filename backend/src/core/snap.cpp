/*
 * Detects a Snap run from the environment, read anew each call.
 */
#include "core/snap.hpp"

#include <cstdlib>

#include "core/utf8.hpp"

namespace tess {

bool running_as_snap() {
  const char* value = std::getenv("SNAP_NAME");
  return value && is_valid_utf8(value);
}

}  // namespace tess
