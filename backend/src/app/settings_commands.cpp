#include "app/settings_commands.hpp"

#include <memory>

#include "app/sound.hpp"
#include "app/tools.hpp"
#include "app/tray.hpp"
#include "core/settings_commands.hpp"
#include "core/settings_file.hpp"
#include "linux/autostart.hpp"

namespace tess::app {

void register_settings_commands(Dispatcher& d, shell::App app) {
  auto state = app.state().try_get<SettingsState>();
  SettingsFollowUps follow;
  follow.persist = [](const Settings& s) { return persist_settings(s); };
  follow.autostart = [](bool enabled) { return autostart::configure(enabled); };
  follow.install_tray = [app] { return install_tray(app); };
  follow.play_sound = [app](std::string sound) mutable {
    app.spawn_blocking([app, sound] { play_capture_sound(app, sound); });
  };
  // Each body holds `state` so the reference inside SettingsCommands stays valid.
  auto cmds = std::make_shared<SettingsCommands>(*state, std::move(follow));
  auto answer = [](Result<Settings> r) { return settings_answer(std::move(r)); };
  d.add<>("get_settings", {}, [cmds, state, answer] { return answer(cmds->get_settings()); });
  d.add<std::string>("set_format", {"format"}, [cmds, state, answer](std::string f) {
    return answer(cmds->set_format(f));
  });
  d.add<std::string>("set_language", {"language"}, [cmds, state, answer](std::string l) {
    return answer(cmds->set_language(l));
  });
  d.add<std::string>("set_capture_sound", {"sound"}, [cmds, state, answer](std::string s) {
    return answer(cmds->set_capture_sound(s));
  });
  d.add<bool>("set_autostart", {"enabled"},
              [cmds, state, answer](bool on) { return answer(cmds->set_autostart(on)); });
  d.add<std::string, std::string>("set_shortcut", {"action", "shortcut"},
                                  [cmds, state, answer](std::string a, std::string s) {
                                    return answer(cmds->set_shortcut(a, s));
                                  });
  d.add<std::uint32_t, std::uint32_t>("update_selection_size", {"width", "height"},
                                      [cmds, state, answer](std::uint32_t w, std::uint32_t h) {
                                        return answer(cmds->update_selection_size(w, h));
                                      });
  d.add<std::uint32_t, std::uint32_t>("remember_ruler_size", {"width", "height"},
                                      [cmds, state, answer](std::uint32_t w, std::uint32_t h) {
                                        return answer(cmds->remember_ruler_size(w, h));
                                      });
}

}  // namespace tess::app
