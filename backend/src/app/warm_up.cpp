#include "app/warm_up.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/state.hpp"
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

// Waits until `script` is true in the page, at most `limit`.
void wait_for(shell::Window& window, const std::string& script, std::chrono::milliseconds limit) {
  auto yes = std::make_shared<std::atomic<bool>>(false);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!*yes && std::chrono::steady_clock::now() < deadline) {
    (void)window.eval_json(script, [yes](Result<std::string> r) {
      if (r && *r == "true") *yes = true;
    });
    std::this_thread::sleep_for(100ms);
  }
}

// The picture the warm-up writes and draws in place of the screen, which the user did not
// ask to capture: the colour of the overlay's loading layer, over the grabbed bytes so that
// their memory is touched all the same.
void make_up_picture(RawCapture& shot) {
  std::uint8_t* p = shot.pixels.data();
  for (std::size_t i = 0; i + 4 <= shot.pixels.size(); i += 4) {
    p[i] = 0x17;
    p[i + 1] = 0x18;
    p[i + 2] = 0x1a;
    p[i + 3] = 0xff;
  }
}

// Two captures held at once and then released leave the kept capture memory touched by
// this process and by the X server; two frozen screens of the same size written and removed
// leave warm file pages for the first real ones (each new one is written while the one
// before still lies there). What is written is made up, never the screen. The second becomes
// the current capture, when there is none, for the hidden overlay to draw once; its path is
// answered. A Wayland screenshot goes through the portal, which may ask the user, so Wayland
// sessions skip this.
std::optional<std::filesystem::path> warm_capture_memory(shell::App& app) {
  if (linux_session::is_wayland_session()) return std::nullopt;
  const auto folder = frames_dir(cache_dir());
  Result<RawCapture> shots[] = {capture_monitor(folder, std::nullopt),
                                capture_monitor(folder, std::nullopt)};
  for (auto& shot : shots) {
    if (!shot) continue;
    make_up_picture(*shot);
    auto path = cache_frozen_screen(cache_dir(), shot->pixels.data(), shot->pixels.size(),
                                    shot->width, shot->height);
    if (path) shot->path = *path;
  }
  if (shots[0] && !shots[0]->path.empty()) remove_replaced_frame(cache_dir(), shots[0]->path);
  if (!shots[1] || shots[1]->path.empty()) return std::nullopt;
  const std::filesystem::path path = shots[1]->path;
  {
    auto state = app.state().try_get<CaptureState>()->lock();
    if (state && !**state) {
      **state = std::move(*shots[1]);
      return path;
    }
  }
  remove_replaced_frame(cache_dir(), path);
  return std::nullopt;
}

// The warm-up's capture goes, unless a real one has replaced it meanwhile.
void forget_capture(shell::App& app, const std::filesystem::path& path) {
  {
    auto state = app.state().try_get<CaptureState>()->lock();
    if (state && **state && (**state)->path == path) **state = std::nullopt;
  }
  remove_replaced_frame(cache_dir(), path);
}

}  // namespace

void warm_up(shell::App app) {
  // After the main window's first paint, which must not wait for any of this.
  std::this_thread::sleep_for(800ms);
  auto frozen = warm_capture_memory(app);
  auto overlay = load_hidden(app, "warm-overlay", "overlay.html?mode=region");
  auto preview = load_hidden(app, "warm-preview", "preview.html");
  // The overlay covers a whole monitor; the first one usually shows on the primary.
  if (auto primary = app.primary_monitor(); primary && *primary)
    (void)shell::warm_display_upload((*primary)->width, (*primary)->height);
  // With a capture to show, the hidden overlay runs its whole start once: reading and
  // drawing the frozen screen and setting up its tool. It sends nothing without the user.
  if (overlay && frozen && overlay->release_commands())
    wait_for(*overlay, "document.getElementById('loading') === null", 5s);
  if (overlay) wait_for(*overlay, "document.readyState === 'complete'", 5s);
  if (preview) wait_for(*preview, "document.readyState === 'complete'", 5s);
  if (overlay) (void)overlay->close();
  if (preview) (void)preview->close();
  if (frozen) forget_capture(app, *frozen);
  // The warm memory is given back until the first tool run, which warms it again during its
  // wait before the capture: a program in the tray may wait hours for that run.
  app.release_idle_now();
}

}  // namespace tess::app
