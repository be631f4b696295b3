// The process-wide application object behind App: configuration, windows, trays, services.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/file_scope.hpp"
#include "shell/idle_watch.hpp"
#include "shell/schemes.hpp"
#include "shell/shell.hpp"
#include "shell/worker_pool.hpp"

typedef struct _GMainLoop GMainLoop;
typedef struct _WebKitWebContext WebKitWebContext;

namespace tess::shell {
class SingleInstance;
}

namespace tess::shell::detail {

class AppCore {
 public:
  AppCore(Config config, Handlers handlers, std::vector<std::string> args);
  ~AppCore();

  const Config config;
  const Handlers handlers;
  const std::vector<std::string> args;
  StateRegistry state;
  WorkerPool pool;
  FileScope scope;
  std::unique_ptr<SingleInstance> single_instance;

  WebKitWebContext* context = nullptr;  // UI thread only
  IdleWatch idle;                       // UI thread only
  std::function<void()> idle_release;   // UI thread only: what `idle` runs when quiet
  GMainLoop* loop = nullptr;
  std::atomic<int> exit_status{0};
  std::atomic<bool> exit_requested{false};

  std::shared_ptr<WindowCore> find_window(std::string_view label) const;
  // Reserves the label; fails when a window already carries it.
  // `publish` runs before any other thread can find the window by its label.
  Result<std::shared_ptr<WindowCore>> add_window(
      WindowOptions options,
      const std::function<void(const std::shared_ptr<WindowCore>&)>& publish);
  void remove_window(const WindowCore* window);
  // Waits until no window carries `label` (a close is queued on the UI thread, so a pool
  // thread sees the label free only a moment later); false when `limit` passed first.
  bool wait_label_free(std::string_view label, std::chrono::milliseconds limit) const;
  std::vector<std::shared_ptr<WindowCore>> open_windows() const;

  std::shared_ptr<TrayCore> find_tray(std::string_view id) const;
  Status add_tray(std::shared_ptr<TrayCore> tray, const std::string& id);

  bool drag_allowed(std::string_view label) const;

  std::weak_ptr<AppCore> self;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable removed_;
  std::map<std::string, std::shared_ptr<WindowCore>, std::less<>> windows_;
  std::map<std::string, std::shared_ptr<TrayCore>, std::less<>> trays_;
};

}  // namespace tess::shell::detail
