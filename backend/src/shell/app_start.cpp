// Building the application and running its event loop.
#include <X11/Xlib.h>
#undef Status  // Xlib's macro would shadow tess::Status
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "shell/app_core.hpp"
#include "shell/launch_handover.hpp"
#include "shell/single_instance.hpp"
#include "shell/ui_queue.hpp"
#include "shell/web_view.hpp"
#include "shell/window_core.hpp"

namespace tess::shell {
namespace {

// _exit skips exit handlers and stream flushing, hence the explicit flush before it.
[[noreturn]] void fail_setup(const detail::AppCore& app, const std::string& error) {
  std::fprintf(stderr, "%s: the setup routine failed: %s\n", app.config.display_name.c_str(),
               error.c_str());
  std::fflush(stderr);
  ::_exit(101);
}

// Xlib passes its I/O error handler nothing but the display, so the name has to be reachable
// without an argument.
std::string& display_owner() {
  static std::string name;
  return name;
}

// GDK ends the process without a word when the X server goes away; say why.
int display_lost(Display* display) {
  std::fprintf(stderr, "%s: lost the connection to the display %s; ending\n",
               display_owner().c_str(), display ? DisplayString(display) : "");
  std::fflush(stderr);
  ::_exit(1);
}

// Runs once, as the loop's first idle work. The main window is built before the setup handler,
// which can therefore look it up; a failure of either ends the process.
gboolean start(gpointer data) {
  auto app = static_cast<detail::AppCore*>(data)->self.lock();
  if (!app) return G_SOURCE_REMOVE;
  WindowOptions main = app->config.main_window;
  if (main.label.empty()) main.label = "main";
  // Overrides the configuration, so the window stays hidden until something shows it.
  main.visible = false;
  if (auto built = App(app).build_window(main); !built) fail_setup(*app, built.error());
  if (app->handlers.setup)
    if (auto status = app->handlers.setup(App(app)); !status) fail_setup(*app, status.error());
  return G_SOURCE_REMOVE;
}

}  // namespace

// An empty optional is not an error: it means a running instance has received this launch and the
// caller has nothing to run.
Result<std::optional<App>> build(Config config, Handlers handlers, int argc, char** argv) {
  std::vector<std::string> args = launch_arguments(argc, argv);
  ui::claim_ui_thread();
  auto core = std::make_shared<detail::AppCore>(std::move(config), std::move(handlers), args);
  core->self = core;

  // The core owns the SingleInstance given this callback, so the capture is weak to avoid a cycle.
  std::weak_ptr<detail::AppCore> weak = core;
  auto callback = [weak](std::vector<std::string> later, std::string directory) {
    auto app = weak.lock();
    if (app && app->handlers.second_instance)
      app->handlers.second_instance(App(app), std::move(later), std::move(directory));
  };
  // An instance that ends between our claim and our hand-over leaves the name free again.
  Result<std::unique_ptr<SingleInstance>> claimed = std::unique_ptr<SingleInstance>();
  // If the name is taken but the hand-over is not delivered, the claim is tried again. With the
  // name held elsewhere each time, three rounds end in the error below.
  for (int attempt = 0; attempt < 3; ++attempt) {
    claimed = SingleInstance::claim(core->config.app_id, callback);
    if (!claimed) return std::move(claimed).take_error();
    if (*claimed) break;
    auto handed = hand_over_launch(core->config.app_id, args, launch_directory());
    if (!handed) return std::move(handed).take_error();
    if (*handed == HandOver::Delivered) return std::optional<App>();
  }
  if (!*claimed) return fail("Cannot own the bus name " + core->config.app_id);
  core->single_instance = std::move(*claimed);

  if (!gtk_init_check(nullptr, nullptr)) return fail("Cannot open the display");
  display_owner() = core->config.display_name;
  XSetIOErrorHandler(display_lost);  // after GDK has set its own
  core->context = detail::make_web_context(*core);
  return std::optional<App>(App(core));
}

int run(App app) {
  auto core = app.core_;
  core->loop = g_main_loop_new(nullptr, FALSE);
  g_idle_add(start, core.get());
  // Quitting a loop that is not yet running has no lasting effect, so an earlier exit request is
  // caught here. `core` keeps the raw pointer given to start() valid throughout.
  if (!core->exit_requested.load()) g_main_loop_run(core->loop);
  return core->exit_status.load();
}

}  // namespace tess::shell
