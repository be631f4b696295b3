#include "app/windows.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/tray.hpp"
#include "core/settings_state.hpp"
#include "core/stage_marks.hpp"
#include "core/strand.hpp"
#include "core/tray_menu.hpp"
#include "linux/x11_activate.hpp"

namespace tess::app {
namespace {

using namespace std::chrono_literals;

shell::WindowOptions preview_options(shell::App& app) {
  std::string title = "(Tess)vane — workspace";
  if (auto state = app.state().try_get<SettingsState>()) {
    if (auto lock = state->lock(); lock && (*lock)->language == "nl")
      title = "(Tess)vane — werkruimte";
  }
  shell::WindowOptions o;
  o.label = "preview";
  o.page = "preview.html";
  o.title = std::move(title);
  o.width = 1120;
  o.height = 760;
  o.min_size = {{760, 540}};
  o.decorations = false;
  o.centered = true;
  // It is drawn under the region's overlay, and shows its picture once that closes.
  o.keep_covered_pixels = true;
  return o;
}

void minimize_main_now(shell::App app) {
  auto main = app.window("main");
  if (!main) return;
  (void)main->set_skip_taskbar(false);
  // The taskbar entry must exist before iconifying, or some window managers lose the window.
  std::this_thread::sleep_for(40ms);
  (void)main->minimize();
}

}  // namespace

void post_main_window(shell::App app, void (*change)(shell::App)) {
  // Never destroyed: a pool thread may still be draining it while the process exits.
  static Strand& strand = *new Strand;
  strand.post([app](std::function<void()> drain) mutable { app.spawn_blocking(std::move(drain)); },
              [app, change] { change(app); });
}

bool activate(const shell::Window& window) {
  auto handle = window.native_handle();
  if (!handle || handle->kind != shell::NativeHandle::Kind::X11) return false;
  x11::activate_window(handle->x11_window);
  return true;
}

void show_main_window(shell::App app) {
  auto main = app.window("main");
  if (!main) return;
  (void)main->set_skip_taskbar(false);
  (void)main->show();
  (void)main->unminimize();
  (void)main->set_focus();
  // The X11 window may not be mapped yet right after show; give it half a second.
  for (int i = 0; i < 25; ++i) {
    if (activate(*main)) return;
    std::this_thread::sleep_for(20ms);
  }
}

void hide_main_to_tray(shell::App app) {
  if (auto tray = app.tray(kTrayId)) {
    (void)tray->set_visible(true);
  } else if (auto installed = install_tray(app); !installed) {
    std::fprintf(stderr, "Tessvane tray: %s\n", installed.error().c_str());
  }
  auto main = app.window("main");
  if (!main) return;
  (void)main->set_skip_taskbar(true);
  (void)main->hide();
}

void close_if_open(shell::App app, std::string_view label) {
  if (auto w = app.window(label)) (void)w->close();
}

std::optional<ReadyPreview> ready_preview(shell::App app) {
  if (auto open = app.window("preview")) {
    // Reloaded now rather than once the preview exists; the page starts afresh either way.
    if (!open->hold_commands()) return std::nullopt;
    if (open->eval("location.reload()")) return ReadyPreview{*open, true};
    (void)open->release_commands();
    return std::nullopt;
  }
  auto o = preview_options(app);
  o.visible = false;
  o.hold_commands = true;
  auto built = app.build_window(std::move(o));
  if (!built) return std::nullopt;
  return ReadyPreview{*built, false};
}

void abandon_preview(ReadyPreview& preview) {
  if (preview.reloaded)
    (void)preview.window.release_commands();
  else
    (void)preview.window.close();
}

Status open_preview(shell::App app, std::optional<ReadyPreview> ready) {
  // Shown first, so that the page fits the image to the window's own size; a readied
  // workspace closed meanwhile leaves the usual ways.
  if (ready && ready->window.show()) {
    if (ready->reloaded) (void)ready->window.unminimize();
    if (auto s = ready->window.release_commands(); !s) return s;
    (void)ready->window.set_focus();
    activate(ready->window);
    return {};
  }
  if (auto preview = app.window("preview")) {
    if (auto s = preview->eval("location.reload()"); !s) return s;
    if (auto s = preview->show(); !s) return s;
    if (auto s = preview->unminimize(); !s) return s;
    if (auto s = preview->set_focus(); !s) return s;
    activate(*preview);
    return {};
  }
  auto built = app.build_window(preview_options(app));
  if (!built) return std::move(built).take_error();
  (void)built->set_focus();
  activate(*built);
  return {};
}

// Set once from the UI thread, waited for on the pool.
struct CoveredWorkspace::Painted {
  std::mutex mutex;
  std::condition_variable changed;
  bool set = false;
};

CoveredWorkspace::CoveredWorkspace(ReadyPreview ready, std::shared_ptr<Painted> painted)
    : ready_(std::move(ready)), painted_(std::move(painted)) {}

std::optional<CoveredWorkspace> CoveredWorkspace::show(ReadyPreview ready, bool ask_page) {
  auto painted = std::make_shared<Painted>();
  ready.window.on_page_painted([painted] {
    stage_marks::mark("workspace-painted");
    std::lock_guard lock(painted->mutex);
    painted->set = true;
    painted->changed.notify_all();
  });
  Status shown = ready.window.show();
  if (shown && ready.reloaded) (void)ready.window.unminimize();
  if (shown) shown = ready.window.release_commands();
  if (!shown) {
    ready.window.on_page_painted(nullptr);
    abandon_preview(ready);
    return std::nullopt;
  }
  if (ask_page)
    (void)ready.window.eval(
        "requestAnimationFrame(() => requestAnimationFrame(() => nativeBridge.painted()))");
  stage_marks::mark("workspace-shown");
  return CoveredWorkspace(std::move(ready), std::move(painted));
}

void CoveredWorkspace::take_over(shell::Window overlay) {
  {
    std::unique_lock lock(painted_->mutex);
    if (!painted_->changed.wait_for(lock, kPaintedLimit, [this] { return painted_->set; }))
      stage_marks::mark("workspace-never-painted");
  }
  ready_.window.on_page_painted(nullptr);
  (void)overlay.close();
  (void)ready_.window.set_focus();
  activate(ready_.window);
}

void CoveredWorkspace::withdraw() {
  ready_.window.on_page_painted(nullptr);
  if (ready_.reloaded)
    (void)ready_.window.hide();
  else
    (void)ready_.window.close();
}

void reopen_main(shell::App app) {
  post_main_window(app, show_main_window);
}

Status close_window(shell::App app, std::string_view label) {
  if (label == "main") {
    if (!app.window("main")) return fail(kWindowMissing);
    post_main_window(app, hide_main_to_tray);
    return {};
  }
  if (label != "ruler" && label != "capture" && label != "preview" && label != "ruler-settings")
    return fail(kUnknownWindow);
  // The windows open now: a window built under the same label in the next moments (a new
  // overlay right after the old one closed) is not the one the page asked to close.
  auto window = app.window(label);
  if (!window) return fail(kWindowMissing);
  auto settings = label == "ruler" ? app.window("ruler-settings") : std::nullopt;
  app.spawn_blocking([window = *window, settings]() mutable {
    std::this_thread::sleep_for(20ms);
    if (settings) (void)settings->close();
    (void)window.close();
  });
  return {};
}

Status minimize_main(shell::App app) {
  if (!app.window("main")) return fail(kWindowMissing);
  post_main_window(app, minimize_main_now);
  return {};
}

}  // namespace tess::app
