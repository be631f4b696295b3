// Which RandR monitor a capture takes: the one under the pointer, else the nearest centre.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tess::x11 {

struct Region {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Region&) const = default;
};

// Monitors in the server's order. Empty when none can be chosen (the caller then takes
// the whole screen). Monitors 0 wide or 0 high are skipped; ties keep the earlier one.
std::optional<Region> monitor_for_pointer(std::span<const Region> monitors, std::int32_t px,
                                          std::int32_t py);

}  // namespace tess::x11
