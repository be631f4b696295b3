// The three one-time ruler-thickness migrations applied at start.
#pragma once

#include <functional>

#include "core/result.hpp"
#include "core/settings.hpp"

namespace tess {

// Runs each migration whose marker is still false, in order. The compaction never
// writes; the readout floor and the slimming each call `persist` once when they run,
// and a failed write is ignored. Answers how many times `persist` was called.
int migrate_ruler_thickness(Settings& settings,
                            const std::function<Status(const Settings&)>& persist);

}  // namespace tess
