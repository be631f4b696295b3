/*
 * Chooses how shortcuts reach the desktop by session type and turns a press into an action. A
 * refresh copies the settings, derives the pairs and hands them either to GNOME or, outside
 * Wayland, to the HotkeyRegistry with one process-wide service. That service calls back into the
 * handler, which looks the hotkey up in the same registry.
 */
#include "app/shortcuts.hpp"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "app/state.hpp"
#include "app/tools.hpp"
#include "core/settings_state.hpp"
#include "linux/autostart.hpp"
#include "linux/gnome_shortcuts.hpp"
#include "linux/hotkeys.hpp"
#include "linux/session.hpp"

namespace tess::app {
namespace {

void report(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
}

// A missing state or a failed lock yields default settings, so a refresh then works with the
// default shortcuts.
Settings settings_copy(shell::App app) {
  auto state = app.state().try_get<SettingsState>();
  if (!state) return Settings{};
  auto lock = state->lock();
  if (!lock) return Settings{};
  return **lock;
}

// Opened at the first refresh of an X11 session and kept for the life of the process: its
// grabs last as long as its connection does. A second launch never gets this far.
HotkeyService* service(shell::App app) {
  // The mutex lets only one thread open the service. Since `tried` is set before the attempt, a
  // failure is reported once and later calls just return null.
  static std::mutex mutex;
  static HotkeyService* instance = nullptr;
  static bool tried = false;
  std::lock_guard lock(mutex);
  if (!tried) {
    tried = true;
    auto opened = hotkeys::open_service([app](const Hotkey& hotkey, HotkeyState state) {
      global_shortcut_handler(app, hotkey, state);
    });
    if (opened)
      instance = opened->release();
    else
      report("Tessvane: global shortcuts are not available (" + opened.error() + ")");
  }
  return instance;
}

}  // namespace

void refresh_hotkeys(shell::App app) {
  const auto pairs = shortcut_pairs(settings_copy(app).shortcuts);
  if (linux_session::is_wayland_session()) {
    if (linux_session::is_gnome_session())
      gnome::install_gnome(pairs);
    else
      report(
          "Tessvane: this Wayland session has no shortcut API. Bind `quorvel-tessvane --tool "
          "<action>` in your desktop's keyboard settings.");
    return;
  }
  // Runs before the early returns below, so keybindings from a GNOME Wayland session are removed
  // even when no hotkey service can be opened.
  gnome::remove_gnome();
  auto registry = app.state().try_get<HotkeyRegistry>();
  if (!registry) return;
  HotkeyService* hotkeys = service(app);
  if (!hotkeys) return;
  registry->refresh(*hotkeys, pairs, report);
}

void shortcut_startup_task(shell::App app, bool autostart) {
  refresh_hotkeys(app);
  (void)autostart::configure(autostart);
}

void global_shortcut_handler(shell::App app, const Hotkey& hotkey, HotkeyState state) {
  // Acting on the release too would trigger the action twice for one keystroke.
  if (state == HotkeyState::Released) return;
  auto registry = app.state().try_get<HotkeyRegistry>();
  if (!registry) return;
  if (auto action = registry->action_for(hotkey)) trigger_action(app, *action);
}

}  // namespace tess::app
