/*
 * Returns the first monitor that contains the pointer, and otherwise the one whose centre has the
 * smallest squared distance to it.
 */
#include "linux/x11_monitor.hpp"

namespace tess::x11 {

std::optional<Region> monitor_for_pointer(std::span<const Region> monitors, std::int32_t px,
                                          std::int32_t py) {
  std::optional<Region> best;
  std::int64_t best_distance = 0;
  for (const Region& m : monitors) {
    if (m.width == 0 || m.height == 0) continue;
    // Widened to 64 bits so that x + w cannot overflow; right and bottom edges are exclusive, so
    // adjoining monitors do not both match.
    const std::int64_t x = m.x, y = m.y, w = m.width, h = m.height;
    if (x <= px && px < x + w && y <= py && py < y + h) return m;
    const std::int64_t dx = x + w / 2 - px, dy = y + h / 2 - py;
    const std::int64_t distance = dx * dx + dy * dy;
    if (!best || distance < best_distance) {
      best = m;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace tess::x11
