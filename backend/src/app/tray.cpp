/*
 * Puts up the tray icon, or refreshes the one already there, and turns clicks and menu choices
 * into work elsewhere. The menu comes from a copy of the settings. Each entry's id returns through
 * the tray's callback to pick the action, so the ids compared here must match those of the menu
 * entries.
 */
#include "app/tray.hpp"

#include "app/ruler.hpp"
#include "app/state.hpp"
#include "app/tools.hpp"
#include "app/windows.hpp"
#include "core/cache_paths.hpp"
#include "core/settings_state.hpp"
#include "core/tray_menu.hpp"
#include "core/tray_pictures.hpp"

namespace tess::app {
namespace {

// Copies under the lock and lets go before the menu is built; defaults stand in when the state
// isn't registered or can't be locked.
Settings settings_copy(shell::App& app) {
  if (auto state = app.state().try_get<SettingsState>())
    if (auto lock = state->lock()) return **lock;
  return Settings{};
}

std::vector<shell::MenuEntry> menu_for(const Settings& settings) {
  std::vector<shell::MenuEntry> out;
  for (auto& e : tray_menu_entries(settings)) {
    shell::MenuEntry m;
    m.separator = e.separator;
    if (!e.separator) {
      m.id = e.id;
      m.label = e.label;
      m.icon = menu_icon(e.id);
    }
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace

Status install_tray(shell::App app) {
  auto menu = menu_for(settings_copy(app));
  // An existing tray keeps the handlers it has; they are set only when one is built below.
  if (auto tray = app.tray(kTrayId)) {
    if (auto s = tray->set_menu(std::move(menu)); !s) return s;
    if (auto s = tray->set_icon(tray_icon()); !s) return s;
    if (auto s = tray->set_tooltip(kTrayTooltip); !s) return s;
    return tray->set_visible(true);
  }
  shell::TrayOptions o;
  o.id = kTrayId;
  o.icon = tray_icon();
  o.theme_folder = (cache_dir() / "tray").string();
  o.tooltip = kTrayTooltip;
  o.menu = std::move(menu);
  o.menu_on_left_click = true;
  o.on_menu = [app](const std::string& id) { tray_menu_handler(app, id); };
  o.on_event = [app](const shell::TrayEvent& e) { tray_click_handler(app, e); };
  auto built = app.build_tray(std::move(o));
  if (!built) return std::move(built).take_error();
  return built->set_visible(true);
}

void tray_click_handler(shell::App app, const shell::TrayEvent& event) {
  if (event.kind == shell::TrayEvent::Kind::Click &&
      event.button == shell::TrayEvent::Button::Left && event.released)
    post_main_window(app, show_main_window);
}

void tray_menu_handler(shell::App app, const std::string& id) {
  if (id == "open") {
    // show_main_window can sleep 25 times 20 ms, half a second, so it's posted instead of holding
    // up the UI thread.
    post_main_window(app, show_main_window);
  } else if (id == "variable" || id == "region" || id == "full" || id == "color" ||
             id == "magnifier") {
    run_tool_async(app, id);
  } else if (id == "ruler") {
    app.spawn_blocking([app] { open_ruler_task(app); });
  } else if (id == "quit") {
    // Set before exit, so that a close request it brings to the main window finds the flag up.
    if (auto q = app.state().try_get<Quitting>()) q->value.store(true);
    app.exit(0);
  }
}

}  // namespace tess::app
