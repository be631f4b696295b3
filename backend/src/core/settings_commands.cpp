/*
 * Carries out the settings commands: a setter checks or normalizes its input, changes the live
 * Settings through change(), and then runs its follow-ups with the lock released. set_autostart
 * alone runs its follow-up first. A failed change returns early, so no later follow-up runs.
 */
#include "core/settings_commands.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/shortcut_text.hpp"

namespace tess {
namespace {

// Fixes all three types, so that plain int limits convert; std::clamp alone could not deduce one
// type from them.
std::uint32_t clamp(std::uint32_t v, std::uint32_t lo, std::uint32_t hi) {
  return std::clamp(v, lo, hi);
}

}  // namespace

Result<Settings> SettingsCommands::change(const std::function<void(Settings&)>& apply) {
  return change_settings(state_, apply, follow_.persist);
}

Result<Settings> SettingsCommands::get_settings() {
  return read_settings(state_);
}

Result<Settings> SettingsCommands::set_format(std::string_view format) {
  auto name = normalized_format(format);
  if (!name) return std::move(name).take_error();
  return change([&](Settings& s) { s.format = *name; });
}

Result<Settings> SettingsCommands::set_language(std::string_view language) {
  // Any text other than "nl" selects English instead of being refused.
  const std::string chosen = language == "nl" ? "nl" : "en";
  auto changed = change([&](Settings& s) { s.language = chosen; });
  if (!changed) return changed;
  if (Status tray = follow_.install_tray(); !tray) return std::move(tray).take_error();
  return changed;
}

Result<Settings> SettingsCommands::set_capture_sound(std::string_view sound) {
  // Unknown names fall back to "shutter", so the follow-up below gets one of three known names.
  const std::string chosen = sound == "pop" ? "pop" : sound == "off" ? "off" : "shutter";
  auto changed = change([&](Settings& s) { s.capture_sound = chosen; });
  if (changed) follow_.play_sound(chosen);
  return changed;
}

Result<Settings> SettingsCommands::set_autostart(bool enabled) {
  // The system entry comes first: when it fails, the setting keeps its old value.
  if (Status entry = follow_.autostart(enabled); !entry) return std::move(entry).take_error();
  return change([&](Settings& s) { s.autostart = enabled; });
}

Result<Settings> SettingsCommands::set_shortcut(std::string_view action,
                                                std::string_view shortcut) {
  if (!is_acceptable_shortcut(shortcut)) {
    return fail("Use at least one modifier plus A-Z, 0-9 or F1-F12");
  }
  const auto target = std::find_if(kShortcutFields.begin(), kShortcutFields.end(),
                                   [&](const ShortcutField& a) { return a.name == action; });
  if (target == kShortcutFields.end()) return fail("Unknown shortcut action");

  auto current = read_settings(state_);
  if (!current) return current;
  for (const ShortcutField& other : kShortcutFields) {
    // The action's own field is left out, so assigning a shortcut it already has succeeds.
    if (other.name != action && current->shortcuts.*(other.member) == shortcut) {
      return fail("That shortcut is already assigned");
    }
  }

  // The lock is taken again to write; it is not held across the comparison.
  auto changed =
      change([&](Settings& s) { s.shortcuts.*(target->member) = std::string(shortcut); });
  if (!changed) return changed;
  // Both follow-ups take the settings lock, so they must wait until change() has returned and
  // released it.
  follow_.refresh_hotkeys();
  if (Status tray = follow_.install_tray(); !tray) return std::move(tray).take_error();
  return changed;
}

Result<Settings> SettingsCommands::update_selection_size(std::uint32_t width,
                                                         std::uint32_t height) {
  return change([&](Settings& s) {
    // Out-of-range sizes are pulled in rather than refused: 0 becomes 16.
    s.selection_width = clamp(width, 16, 16384);
    s.selection_height = clamp(height, 16, 16384);
  });
}

Result<Settings> SettingsCommands::remember_ruler_size(std::uint32_t width, std::uint32_t height) {
  return change([&](Settings& s) {
    const bool horizontal = s.ruler_horizontal;  // read inside the lock
    // Length follows the ruler's long side. Horizontal 600 by 30 stores length 600 and thickness
    // 44; vertical 30 by 600 stores the same.
    s.ruler_length = clamp(horizontal ? width : height, 240, 2400);
    s.ruler_thickness = clamp(horizontal ? height : width, 44, 240);
  });
}

}  // namespace tess
