/*
 * Keeps the registry of windows and trays behind one mutex and implements the App methods on top
 * of it. Work that touches GTK or the web context is posted to the UI thread, while registry
 * lookups may come from other threads. Lookups hand out shared pointers, so an object found stays
 * alive after the lock is released, even if it is removed meanwhile. Queued callbacks hold the
 * core weakly and do nothing once the application has gone, except a queued window build, which
 * keeps it alive.
 */
#include "shell/app_core.hpp"

#include <gdk/gdk.h>
#include <glib.h>

#include <algorithm>
#include <set>

#include "shell/display_pool.hpp"
#include "shell/monitors.hpp"
#include "shell/single_instance.hpp"
#include "shell/tray_core.hpp"
#include "shell/ui_queue.hpp"
#include "shell/web_view.hpp"
#include "shell/window_core.hpp"

namespace tess::shell {
namespace detail {

AppCore::AppCore(Config config_in, Handlers handlers_in, std::vector<std::string> args_in)
    : config(std::move(config_in)),
      handlers(std::move(handlers_in)),
      args(std::move(args_in)),
      scope(config.file_scope) {}

// Defined here because destroying the unique_ptr member needs SingleInstance to be a complete
// type.
AppCore::~AppCore() = default;

std::shared_ptr<WindowCore> AppCore::find_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

// The duplicate check and the insertion share one lock, so two threads cannot both take a label.
// `publish` also runs under that lock, which is not recursive: it must not call back into a method
// that locks the registry.
Result<std::shared_ptr<WindowCore>> AppCore::add_window(
    WindowOptions options, const std::function<void(const std::shared_ptr<WindowCore>&)>& publish) {
  if (options.label.empty()) return fail("A window needs a label");
  if (options.page.empty()) return fail("The window `" + options.label + "` needs a page");
  std::lock_guard lock(mutex_);
  if (windows_.count(options.label))
    return fail("A window with the label `" + options.label + "` already exists");
  auto core = std::make_shared<WindowCore>(self, options);
  core->self = core;
  windows_.emplace(options.label, core);
  if (publish) publish(core);
  return core;
}

void AppCore::remove_window(const WindowCore* window) {
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window->label());
    // Comparing the pointer as well as the label means a late or repeated removal cannot erase a
    // newer window that has taken the same label.
    if (it == windows_.end() || it->second.get() != window) return;
    windows_.erase(it);
  }
  removed_.notify_all();
}

bool AppCore::wait_label_free(std::string_view label, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // A label that is already free returns true at once; otherwise each removal wakes the wait to
  // look again.
  return removed_.wait_for(lock, limit, [&] { return windows_.find(label) == windows_.end(); });
}

// Returns a copy, so callers can walk the windows without the lock while others are added or
// removed.
std::vector<std::shared_ptr<WindowCore>> AppCore::open_windows() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<WindowCore>> out;
  for (auto& [label, core] : windows_) out.push_back(core);
  return out;
}

std::shared_ptr<TrayCore> AppCore::find_tray(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto it = trays_.find(id);
  return it == trays_.end() ? nullptr : it->second;
}

Status AppCore::add_tray(std::shared_ptr<TrayCore> tray, const std::string& id) {
  std::lock_guard lock(mutex_);
  // emplace leaves an existing entry alone, so the check for a duplicate id and the insertion are
  // one step.
  if (!trays_.emplace(id, std::move(tray)).second)
    return fail("A tray icon with the id `" + id + "` already exists");
  return {};
}

bool AppCore::drag_allowed(std::string_view label) const {
  return std::find(config.drag_labels.begin(), config.drag_labels.end(), label) !=
         config.drag_labels.end();
}

}  // namespace detail

std::optional<Window> App::window(std::string_view label) {
  if (auto core = core_->find_window(label)) return Window(core);
  return std::nullopt;
}

bool App::wait_window_gone(std::string_view label, std::chrono::milliseconds limit) {
  return core_->wait_label_free(label, limit);
}

std::shared_future<std::chrono::steady_clock::time_point> App::mark_windows() {
  auto reached = std::make_shared<std::promise<std::chrono::steady_clock::time_point>>();
  std::shared_future<std::chrono::steady_clock::time_point> when = reached->get_future().share();
  ui::post([reached] {
    // The sync waits until the X server has processed the requests sent so far, so the time is
    // taken after they took effect, not merely after they were queued.
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
    reached->set_value(std::chrono::steady_clock::now());
  });
  return when;
}

Result<Window> App::build_window(WindowOptions options) {
  // Built off the UI thread, the build is queued before the window can be found: whatever
  // another thread then queues for it runs on the built window.
  const bool here = ui::on_ui_thread();
  auto added =
      core_->add_window(std::move(options), [&](const std::shared_ptr<detail::WindowCore>& core) {
        // The registry's mutex is held here, so on the UI thread creation waits until add_window()
        // has returned.
        if (here) return;
        ui::post([core, app = core_] {
          // The caller may already have its Window, so a failure can no longer be returned; it is
          // printed and the core is told it is destroyed.
          if (auto made = core->create(); !made) {
            g_printerr("%s: %s\n", app->config.display_name.c_str(), made.error().c_str());
            core->destroyed();
          }
        });
      });
  if (!added) return std::move(added).take_error();
  auto core = *added;
  if (here) {
    if (auto made = core->create(); !made) {
      // Frees the label again, so a later attempt can use it.
      core_->remove_window(core.get());
      return std::move(made).take_error();
    }
  }
  return Window(core);
}

Result<std::optional<Monitor>> App::primary_monitor() {
  return ui::query<std::optional<Monitor>>([] { return detail::primary_monitor(); });
}

Result<std::vector<Monitor>> App::monitors() {
  return ui::query<std::vector<Monitor>>([] { return detail::all_monitors(); });
}

StateRegistry& App::state() {
  return core_->state;
}

void App::spawn_blocking(std::function<void()> task) {
  core_->pool.spawn(std::move(task));
}

void App::when_idle(std::chrono::milliseconds quiet, std::vector<std::string> watched,
                    std::function<void()> release) {
  std::weak_ptr<detail::AppCore> weak = core_;
  ui::post([weak, quiet, watched = std::move(watched), release = std::move(release)] {
    auto core = weak.lock();
    if (!core) return;
    std::set<std::string, std::less<>> labels(watched.begin(), watched.end());
    // The core stores this function, so it captures the core weakly; a shared pointer would keep
    // the core alive for good. The pool and web memory are released on the UI thread, the caller's
    // `release` on a worker.
    core->idle_release = [weak, release] {
      auto owner = weak.lock();
      if (!owner) return;
      release_display_pool();
      detail::release_web_memory(owner->context);
      owner->pool.spawn(release);
    };
    core->idle.configure(quiet, std::move(labels), [weak] {
      if (auto owner = weak.lock(); owner && owner->idle_release) owner->idle_release();
    });
  });
}

void App::release_idle_now() {
  std::weak_ptr<detail::AppCore> weak = core_;
  ui::post([weak] {
    // Until when_idle() has been set up there is nothing to run, and the request is dropped.
    if (auto core = weak.lock(); core && core->idle_release) core->idle_release();
  });
}

std::optional<Tray> App::tray(std::string_view id) {
  if (auto core = core_->find_tray(id)) return Tray(core);
  return std::nullopt;
}

Result<Tray> App::build_tray(TrayOptions options) {
  std::weak_ptr<detail::AppCore> app = core_;
  auto built = ui::query<std::shared_ptr<detail::TrayCore>>(
      [app, options = std::move(options)]() mutable -> Result<std::shared_ptr<detail::TrayCore>> {
        auto core = app.lock();
        if (!core) return fail("The application has ended");
        return detail::TrayCore::create(*core, std::move(options));
      });
  if (!built) return std::move(built).take_error();
  return Tray(*built);
}

void App::exit(int status) {
  // The status is stored before the request flag, so whoever sees the flag also sees the status.
  // Before run() has made the loop there is nothing to quit, and run() goes by the flag instead.
  core_->exit_status.store(status);
  core_->exit_requested.store(true);
  if (core_->loop) g_main_loop_quit(core_->loop);
}

const std::vector<std::string>& App::args() const {
  return core_->args;
}

bool App::on_ui_thread() {
  return ui::on_ui_thread();
}

}  // namespace tess::shell
