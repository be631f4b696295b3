#include "app/idle_release.hpp"

#include <malloc.h>

#include <atomic>
#include <filesystem>
#include <system_error>

#include "app/state.hpp"
#include "core/cache_paths.hpp"
#include "core/frame_cache.hpp"
#include "linux/capture.hpp"
#include "linux/session.hpp"
#include "shell/display_warmup.hpp"

namespace tess::app {
namespace {

// A tool run that has just captured has not shown its overlay yet; its capture is younger.
bool stale(const std::filesystem::path& frozen) {
  std::error_code e;
  const auto written = std::filesystem::last_write_time(frozen, e);
  return e || std::filesystem::file_time_type::clock::now() - written >= kIdleQuiet;
}

void forget_stale_capture(shell::App& app) {
  std::filesystem::path frozen;
  {
    auto state = app.state().try_get<CaptureState>()->lock();
    if (!state || !**state || !stale((**state)->path)) return;
    frozen = (**state)->path;
    **state = std::nullopt;
  }
  if (!frozen.empty()) remove_replaced_frame(cache_dir(), frozen);
}

std::atomic<bool>& released() {
  static std::atomic<bool> given_back{false};
  return given_back;
}

void release_idle_memory(shell::App app) {
  forget_stale_capture(app);
  release_capture_memory();
  malloc_trim(0);
  released() = true;
}

}  // namespace

void rewarm_if_released(shell::App app, const std::optional<MonitorRect>& monitor) {
  if (!released().exchange(false)) return;
  // A Wayland screenshot goes through the portal, which may ask the user.
  if (linux_session::is_wayland_session()) return;
  // A capture dropped at once: the segment it leaves is warm in this process and the server.
  app.spawn_blocking([] { (void)capture_monitor({}, std::nullopt); });
  std::uint32_t width = monitor ? monitor->width : 0, height = monitor ? monitor->height : 0;
  if (!monitor)
    if (auto primary = app.primary_monitor(); primary && *primary) {
      width = (*primary)->width;
      height = (*primary)->height;
    }
  if (width && height)
    app.spawn_blocking([width, height] { (void)shell::warm_display_upload(width, height); });
}

void release_memory_when_idle(shell::App app) {
  // The screen-sized windows; the main window and the rulers may stay up for hours.
  app.when_idle(kIdleQuiet, {"capture", "preview"}, [app] { release_idle_memory(app); });
}

}  // namespace tess::app
