#include "app/warm_up.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/cache_paths.hpp"
#include "core/frame_cache.hpp"
#include "linux/capture.hpp"
#include "linux/session.hpp"
#include "shell/display_warmup.hpp"

namespace tess::app {
namespace {

using namespace std::chrono_literals;

// A page loaded hidden; its commands are held and dropped with it, so it never answers
// for, or closes, the real windows.
std::optional<shell::Window> load_hidden(shell::App& app, std::string label, std::string page) {
  shell::WindowOptions o;
  o.label = std::move(label);
  o.page = std::move(page);
  o.visible = false;
  o.decorations = false;
  o.skip_taskbar = true;
  o.hold_commands = true;
  auto built = app.build_window(std::move(o));
  if (!built) return std::nullopt;
  return *built;
}

// Waits until the page has loaded (its scripts have run), at most `limit`.
void wait_loaded(shell::Window& window, std::chrono::milliseconds limit) {
  auto loaded = std::make_shared<std::atomic<bool>>(false);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!*loaded && std::chrono::steady_clock::now() < deadline) {
    (void)window.eval_json("document.readyState", [loaded](Result<std::string> state) {
      if (state && *state == "\"complete\"") *loaded = true;
    });
    std::this_thread::sleep_for(100ms);
  }
}

// Two captures held at once and then released leave the kept capture memory touched by
// this process and by the X server; two frozen screens written and removed leave warm file
// pages for the first real ones (each new one is written while the one before still lies
// there). A Wayland screenshot goes through the portal, which may ask the user, so Wayland
// sessions skip this.
void warm_capture_memory() {
  if (linux_session::is_wayland_session()) return;
  const auto folder = frames_dir(cache_dir());
  Result<RawCapture> shots[] = {capture_monitor(folder, std::nullopt),
                                capture_monitor(folder, std::nullopt)};
  std::vector<std::filesystem::path> written;
  for (const auto& shot : shots) {
    if (!shot) continue;
    auto path = cache_frozen_screen(cache_dir(), shot->pixels.data(), shot->pixels.size(),
                                    shot->width, shot->height);
    if (path) written.push_back(*path);
  }
  for (const auto& path : written) remove_replaced_frame(cache_dir(), path);
}

}  // namespace

void warm_up(shell::App app) {
  // After the main window's first paint, which must not wait for any of this.
  std::this_thread::sleep_for(800ms);
  warm_capture_memory();
  auto overlay = load_hidden(app, "warm-overlay", "overlay.html?mode=region");
  auto preview = load_hidden(app, "warm-preview", "preview.html");
  // The overlay covers a whole monitor; the first one usually shows on the primary.
  if (auto primary = app.primary_monitor(); primary && *primary)
    (void)shell::warm_display_upload((*primary)->width, (*primary)->height);
  if (overlay) wait_loaded(*overlay, 5s);
  if (preview) wait_loaded(*preview, 5s);
  if (overlay) (void)overlay->close();
  if (preview) (void)preview->close();
}

}  // namespace tess::app
