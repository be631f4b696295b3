/*
 * Binds the hooks that the settings commands call after a change to this program's own functions.
 */
#include "app/settings_commands.hpp"

#include "app/shortcuts.hpp"
#include "app/sound.hpp"
#include "app/tray.hpp"
#include "core/settings_file.hpp"
#include "linux/autostart.hpp"

namespace tess::app {

std::unique_ptr<SettingsCommands> make_settings_commands(shell::App app) {
  SettingsFollowUps follow;
  follow.persist = [](const Settings& s) { return persist_settings(s); };
  follow.autostart = [](bool enabled) { return autostart::configure(enabled); };
  follow.install_tray = [app] { return install_tray(app); };
  follow.refresh_hotkeys = [app] { refresh_hotkeys(app); };
  // Playing blocks until the player ends, so it runs on the pool, with its own copy of the name.
  follow.play_sound = [app](std::string sound) mutable {
    app.spawn_blocking([app, sound] { play_capture_sound(app, sound); });
  };
  // The state is dereferenced here, so SettingsState must be registered before this call.
  return std::make_unique<SettingsCommands>(*app.state().try_get<SettingsState>(),
                                            std::move(follow));
}

}  // namespace tess::app
