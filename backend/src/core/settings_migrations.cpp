/*
 * Adjusts an old ruler thickness in up to three steps, each guarded by a marker in Settings; their
 * order matters because each works on the value the previous one left.
 */
#include "core/settings_migrations.hpp"

#include <algorithm>
#include <cstdint>

namespace tess {

int migrate_ruler_thickness(Settings& settings,
                            const std::function<Status(const Settings&)>& persist) {
  int writes = 0;
  std::uint32_t& thickness = settings.ruler_thickness;
  if (!settings.ruler_compacted) {
    thickness = std::min<std::uint32_t>(std::max<std::uint32_t>(thickness / 2, 44), 180);
    settings.ruler_compacted = true;
  }
  if (!settings.ruler_readout_fit) {
    thickness = std::max<std::uint32_t>(thickness, 78);
    settings.ruler_readout_fit = true;
    (void)persist(settings);  // the start goes on with the value in memory
    ++writes;
  }
  if (!settings.ruler_slimmed) {
    // With no marker set, 200 goes to 100, stays 100 and ends at 64; 60 goes to 44, 78 and 64.
    thickness = std::min<std::uint32_t>(std::max<std::uint32_t>(thickness, 44), 64);
    settings.ruler_slimmed = true;
    (void)persist(settings);
    ++writes;
  }
  return writes;
}

}  // namespace tess
