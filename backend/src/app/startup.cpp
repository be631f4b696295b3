/*
 * Takes the process from its arguments to the running event loop and deals with launches that come
 * later. run builds the configuration, installs the handlers and starts the shell; setup_app
 * registers the shared state, then the tray, the shortcuts and the first window or tool. Later
 * launches go through second_instance_handler, which queues them until setup_app marks itself done
 * and then passes them straight on. State must be registered before anything that looks it up is
 * started.
 */
#include "app/startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "app/commands.hpp"
#include "app/idle_release.hpp"
#include "app/shell_config.hpp"
#include "app/shortcuts.hpp"
#include "app/state.hpp"
#include "app/tools.hpp"
#include "app/tray.hpp"
#include "app/warm_up.hpp"
#include "app/windows.hpp"
#include "core/cache_paths.hpp"
#include "core/command_line.hpp"
#include "core/frame_cache.hpp"
#include "core/identity.hpp"
#include "core/settings_file.hpp"
#include "core/settings_state.hpp"
#include "linux/autostart.hpp"

namespace tess::app {
namespace {

// The configuration is built on a thread with an 8 MiB stack, as the shell's start expects.
Result<shell::Config> configuration_on_own_thread() {
  // Lives on this function's stack and is filled by the new thread, so the join below must come
  // before any read of it or the return.
  struct Job {
    std::optional<shell::Config> config;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024 * 1024);
  pthread_t thread;
  // pthread_create returns its error code instead of setting errno, which is why the message is
  // made from rc.
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        static_cast<Job*>(p)->config = build_shell_configuration();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    return fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.config) return fail("the shell configuration could not be built");
  return std::move(*job.config);
}

// A launch that names no action brings up the main window.
void obey_later_launch(shell::App app, const std::vector<std::string>& args) {
  if (auto action = requested_action(args))
    trigger_action(app, *action);
  else
    show_main_window(app);
}

// Later launches that the single-instance service handed over before setup had run.
struct EarlyLaunches {
  // Guards both fields below; they have to be read and changed together.
  std::mutex mutex;
  bool setup_done = false;
  std::vector<std::vector<std::string>> pending;
};

EarlyLaunches& early_launches() {
  static EarlyLaunches instance;
  return instance;
}

}  // namespace

// A failure to install the tray is the only one that ends setup here. Shortcuts and the warm-up
// run on the pool and do not delay the first window.
Status setup_app(shell::App app) {
  Settings settings = load_startup_settings();
  // Frames of earlier runs are never shown again; without this the cache only grows.
  remove_cached_frames(cache_dir());
  // Read now because the settings are moved into SettingsState just below.
  const bool autostart = settings.autostart;

  auto& registry = app.state();
  registry.manage(std::make_shared<SettingsState>(std::move(settings)));
  registry.manage(std::make_shared<CaptureState>());
  registry.manage(std::make_shared<PreviewState>());
  registry.manage(std::make_shared<Quitting>());
  registry.manage(std::make_shared<HotkeyRegistry>());

  if (auto main = app.window("main"))
    main->on_close_requested([app] { return main_window_close_handler(app); });

  if (auto s = install_tray(app); !s) return s;
  release_memory_when_idle(app);

  app.spawn_blocking([app, autostart] { shortcut_startup_task(app, autostart); });

  const auto& args = app.args();
  // A requested action wins over a minimized start: the main window goes to the tray, the tool is
  // triggered and the warm-up is skipped.
  if (auto action = requested_action(args)) {
    // The tool's own run readies what the warm-up would, without competing with the user.
    hide_main_to_tray(app);
    trigger_action(app, *action);
  } else {
    if (asks_minimized(args))
      hide_main_to_tray(app);
    else
      post_main_window(app, show_main_window);
    app.spawn_blocking([app] { warm_up(app); });
  }

  // Setting the flag and taking the queue under one lock means a launch either gets into the queue
  // before the swap or sees the flag and runs directly; none is lost. The tasks are started after
  // the lock is released.
  std::vector<std::vector<std::string>> pending;
  {
    std::lock_guard lock(early_launches().mutex);
    early_launches().setup_done = true;
    pending.swap(early_launches().pending);
  }
  for (auto& args : pending) app.spawn_blocking([app, args] { obey_later_launch(app, args); });
  return {};
}

void second_instance_handler(shell::App app, const std::vector<std::string>& args,
                             const std::string&) {
  {
    // A launch that arrives before setup has registered the state waits for it.
    std::lock_guard lock(early_launches().mutex);
    if (!early_launches().setup_done) {
      early_launches().pending.push_back(args);
      return;
    }
  }
  obey_later_launch(app, args);
}

// Once Quitting is set this answers false. Otherwise it queues hiding the window to the tray and
// answers true.
bool main_window_close_handler(shell::App app) {
  auto quitting = app.state().try_get<Quitting>();
  if (quitting && quitting->value.load()) return false;
  post_main_window(app, hide_main_to_tray);
  return true;
}

// Answers 101 when the configuration or the shell cannot be built, 0 when a running instance took
// the launch over, and otherwise what the event loop returns.
int run(int argc, char** argv,
        const std::function<void(shell::App, const shell::CommandHandler&)>& also_serve,
        const std::function<shell::CommandHandler(shell::CommandHandler)>& wrap_page_calls) {
  auto config = configuration_on_own_thread();
  if (!config) {
    std::fprintf(stderr, "%s\n", config.error().c_str());
    return 101;
  }
  shell::Handlers handlers;
  handlers.second_instance = [](shell::App app, std::vector<std::string> args, std::string cwd) {
    second_instance_handler(app, args, cwd);
  };
  handlers.setup = [](shell::App app) { return setup_app(app); };
  // Pages call only once the event loop runs, inside this function, after `handle` is set.
  std::optional<shell::App> handle;
  // Given the address because no app exists yet; `handle` is filled after the build and lives
  // until run returns.
  handlers.commands = command_dispatcher(&handle);
  // Copied before the wrapping, so also_serve gets the plain dispatcher while the pages go through
  // the wrapped one.
  const shell::CommandHandler handlers_commands = handlers.commands;
  if (wrap_page_calls) handlers.commands = wrap_page_calls(handlers.commands);
  auto built = shell::build(std::move(*config), std::move(handlers), argc, argv);
  if (!built) {
    std::fprintf(stderr, "%s: %s\n", identity::kStartFailure, built.error().c_str());
    return 101;
  }
  // Two layers: the outer result tells whether the build failed, the inner optional whether this
  // process has an app to run.
  if (!built->has_value()) return 0;  // handed to the running instance
  handle = **built;
  if (also_serve) also_serve(**built, handlers_commands);
  return shell::run(**built);
}

}  // namespace tess::app
