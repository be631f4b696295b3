/*
 * Connects command names to the methods of one SettingsCommands object: each lambda passes its
 * typed arguments on, and settings_answer turns the Result into the dispatcher's Answer. No
 * setting is checked or changed here.
 */
#include "core/settings_bridge.hpp"

#include <cstdint>

#include "core/snap.hpp"

namespace tess {

void add_settings_commands(Dispatcher& d, SettingsCommands& c) {
  using Text = std::string;
  using U32 = std::uint32_t;
  // Touches no settings and has no failure to report, so it builds its Answer from the bool
  // directly.
  d.add<>("is_snap", {}, [] { return Answer(nlohmann::ordered_json(running_as_snap())); });
  d.add<>("get_settings", {}, [&c] { return settings_answer(c.get_settings()); });
  d.add<Text>("set_format", {"format"},
              [&c](Text format) { return settings_answer(c.set_format(format)); });
  d.add<Text>("set_language", {"language"},
              [&c](Text language) { return settings_answer(c.set_language(language)); });
  d.add<Text>("set_capture_sound", {"sound"},
              [&c](Text sound) { return settings_answer(c.set_capture_sound(sound)); });
  d.add<bool>("set_autostart", {"enabled"},
              [&c](bool enabled) { return settings_answer(c.set_autostart(enabled)); });
  d.add<Text, Text>("set_shortcut", {"action", "shortcut"}, [&c](Text action, Text shortcut) {
    return settings_answer(c.set_shortcut(action, shortcut));
  });
  // Both arguments have the same type, so swapped names would still compile. The limits are
  // applied in the command itself.
  d.add<U32, U32>("update_selection_size", {"width", "height"},
                  [&c](U32 w, U32 h) { return settings_answer(c.update_selection_size(w, h)); });
  d.add<U32, U32>("remember_ruler_size", {"width", "height"},
                  [&c](U32 w, U32 h) { return settings_answer(c.remember_ruler_size(w, h)); });
}

}  // namespace tess
