// Monitor queries in physical pixels. UI thread only.
#pragma once

#include <optional>
#include <vector>

#include "shell/shell.hpp"

typedef struct _GdkMonitor GdkMonitor;

namespace tess::shell::detail {

Monitor describe_monitor(GdkMonitor* monitor, int index);
Result<std::optional<Monitor>> primary_monitor();
Result<std::vector<Monitor>> all_monitors();

}  // namespace tess::shell::detail
