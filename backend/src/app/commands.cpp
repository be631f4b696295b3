#include "app/commands.hpp"

#include <memory>

#include "app/settings_commands.hpp"
#include "app/tools.hpp"
#include "app/windows.hpp"
#include "core/dispatcher.hpp"
#include "core/settings_bridge.hpp"
#include "linux/clipboard.hpp"
#include "linux/launcher.hpp"

namespace tess::app {
namespace {

using nlohmann::ordered_json;

Answer null_or(Status s) {
  if (!s) return std::move(s).take_error();
  return ordered_json(nullptr);
}

// The bodies keep a handle to the application for the rest of the run.
void register_commands(Dispatcher& d, shell::App app) {
  d.add<std::string>("copy_text", {"text"},
                     [](std::string text) { return null_or(clipboard::copy_text(text)); });
  d.add<std::string>("start_tool", {"mode"}, [app](std::string mode) {
    return null_or(start_tool(app, mode));
  });
  d.add<>("open_tessvane_website", {},
          [] { return null_or(launcher::spawn_detached({"xdg-open", kWebsite})); });

  d.add<>("reopen_main", {}, [app] {
    reopen_main(app);
    return Answer(ordered_json(nullptr));
  });
  d.add<std::string>("close_window", {"label"},
                     [app](std::string label) { return null_or(close_window(app, label)); });
  d.add<>("minimize_main", {}, [app] { return null_or(minimize_main(app)); });

  register_tool_commands(d, app);
}

// Everything the commands need for the rest of the run, made once the state exists.
struct Table {
  std::unique_ptr<SettingsCommands> settings;
  Dispatcher dispatcher;
};

}  // namespace

shell::CommandHandler command_dispatcher(const std::optional<shell::App>* app) {
  // The table is built at the first call, when setup has registered the state; UI thread only.
  auto table = std::make_shared<std::unique_ptr<Table>>();
  return [app, table](std::string_view name, std::string_view args_json,
                      std::string_view) -> Result<std::string> {
    if (!*app) return fail("The application is not ready");
    if (!*table) {
      auto t = std::make_unique<Table>();
      t->settings = make_settings_commands(**app);
      add_settings_commands(t->dispatcher, *t->settings);
      register_commands(t->dispatcher, **app);
      *table = std::move(t);
    }
    return (*table)->dispatcher.dispatch(name, args_json);
  };
}

}  // namespace tess::app
