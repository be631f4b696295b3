// The eight commands that read or set the settings directly. Each answers the whole
// Settings after the change, or the first failure text met in its order of checks.
// What they set off outside the settings is handed in by the application.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/settings.hpp"
#include "core/settings_state.hpp"

namespace tess {

struct SettingsFollowUps {
  PersistFn persist;                                  // writes the settings file
  std::function<Status(bool enabled)> autostart;      // writes or removes the autostart entry
  std::function<Status()> install_tray;               // rebuilds the tray menu; takes the lock
  std::function<void()> refresh_hotkeys;              // registers the shortcuts; takes the lock
  std::function<void(std::string sound)> play_sound;  // hands the sound to the pool, no wait
};

class SettingsCommands {
 public:
  SettingsCommands(SettingsState& state, SettingsFollowUps follow_ups)
      : state_(state), follow_(std::move(follow_ups)) {}

  Result<Settings> get_settings();
  Result<Settings> set_format(std::string_view format);
  Result<Settings> set_language(std::string_view language);
  Result<Settings> set_capture_sound(std::string_view sound);
  Result<Settings> set_autostart(bool enabled);
  Result<Settings> set_shortcut(std::string_view action, std::string_view shortcut);
  Result<Settings> update_selection_size(std::uint32_t width, std::uint32_t height);
  Result<Settings> remember_ruler_size(std::uint32_t width, std::uint32_t height);

 private:
  Result<Settings> change(const std::function<void(Settings&)>& apply);

  SettingsState& state_;
  SettingsFollowUps follow_;
};

}  // namespace tess
