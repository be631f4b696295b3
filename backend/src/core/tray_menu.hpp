// The tray menu's entries for one copy of the settings: ids, labels and shortcut hints.
#pragma once

#include <string>
#include <vector>

#include "core/settings.hpp"

namespace tess {

struct TrayMenuEntry {
  bool separator = false;
  std::string id;
  std::string label;  // with "\t" and the shortcut text for the tool items
};

inline constexpr const char* kTrayId = "tessvane-tray";
inline constexpr const char* kTrayTooltip = "(Tess)vane";

// The eleven entries in display order; Dutch exactly when language is "nl".
std::vector<TrayMenuEntry> tray_menu_entries(const Settings& settings);

}  // namespace tess
