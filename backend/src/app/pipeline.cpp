#include "app/pipeline.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "app/idle_release.hpp"
#include "app/ruler.hpp"
#include "app/sound.hpp"
#include "app/state.hpp"
#include "app/tools.hpp"
#include "app/windows.hpp"
#include "core/backdrop_pixels.hpp"
#include "core/cache_paths.hpp"
#include "core/frame_cache.hpp"
#include "core/os_error.hpp"
#include "core/path_text.hpp"
#include "core/region_crop.hpp"
#include "core/run_parallel.hpp"
#include "core/settings_file.hpp"
#include "core/settings_state.hpp"
#include "core/stage_marks.hpp"
#include "linux/capture.hpp"

namespace tess::app {
namespace {

using namespace std::chrono_literals;

// The monitor, with the bounds of all monitors: a Wayland screenshot covers those bounds in
// its own pixels, which on a scaled output are more than the desktop's.
MonitorRect to_rect(const shell::Monitor& m, const std::vector<shell::Monitor>& all) {
  MonitorRect r{m.x, m.y, m.width, m.height};
  if (all.empty()) return r;
  std::int64_t left = all[0].x, top = all[0].y, right = left, bottom = top;
  for (const auto& o : all) {
    left = std::min<std::int64_t>(left, o.x);
    top = std::min<std::int64_t>(top, o.y);
    right = std::max<std::int64_t>(right, o.x + std::int64_t{o.width});
    bottom = std::max<std::int64_t>(bottom, o.y + std::int64_t{o.height});
  }
  if (right - left > UINT32_MAX || bottom - top > UINT32_MAX) return r;
  r.desktop_x = static_cast<std::int32_t>(left);
  r.desktop_y = static_cast<std::int32_t>(top);
  r.desktop_width = static_cast<std::uint32_t>(right - left);
  r.desktop_height = static_cast<std::uint32_t>(bottom - top);
  return r;
}

// The monitor of "main", else the primary, else the first one.
std::optional<MonitorRect> choose_monitor(shell::App& app,
                                          const std::optional<shell::Window>& main) {
  if (!main) return std::nullopt;
  auto listed = app.monitors();
  const std::vector<shell::Monitor> all = listed ? *listed : std::vector<shell::Monitor>{};
  if (auto current = main->current_monitor(); current && *current) return to_rect(**current, all);
  if (auto primary = app.primary_monitor(); primary && *primary) return to_rect(**primary, all);
  if (!all.empty()) return to_rect(all.front(), all);
  return std::nullopt;
}

std::string capture_sound_name(shell::App& app) {
  if (auto state = app.state().try_get<SettingsState>())
    if (auto lock = state->lock()) return (*lock)->capture_sound;
  return "shutter";
}

Status set_physical_size(shell::Window& window, std::uint32_t width, std::uint32_t height) {
  auto scale = window.scale_factor();
  const double f = scale && *scale > 0 ? *scale : 1.0;
  return window.set_size(width / f, height / f);
}

// The pixels of the last preview replaced, for the next full screen's copy. Screen-sized
// blocks are mappings of their own (see return_large_blocks_when_freed): a fresh one costs a
// page fault per 4 KiB on first touch, some 15–25 ms for a 4K screen, where these pages are in
// memory already. Only the largest is kept, so it holds one screen at most.
class SparePixels {
 public:
  std::vector<std::uint8_t> take() {
    std::lock_guard lock(mutex_);
    return std::move(pixels_);
  }
  void keep(std::vector<std::uint8_t> pixels) {
    std::lock_guard lock(mutex_);
    if (pixels.capacity() >= pixels_.capacity()) pixels_ = std::move(pixels);
  }

 private:
  std::mutex mutex_;
  std::vector<std::uint8_t> pixels_;
};

SparePixels& spare_pixels() {
  static SparePixels spare;
  return spare;
}

// Replaces the current preview and removes the file of the one it replaced.
Status store_preview(shell::App& app, PreviewAsset asset) {
  std::filesystem::path replaced;
  std::vector<std::uint8_t> replaced_pixels;
  {
    auto lock = app.state().try_get<PreviewState>()->lock();
    if (!lock) return fail(kPreviewLocked);
    if (**lock) {
      replaced = (**lock)->path;
      replaced_pixels = std::move((**lock)->pixels);
    }
    **lock = std::move(asset);
  }
  spare_pixels().keep(std::move(replaced_pixels));
  if (!replaced.empty()) remove_replaced_frame(cache_dir(), replaced);
  return {};
}

Status full_to_preview(shell::App& app, RawCapture capture, std::optional<ReadyPreview> ready) {
  auto screen = screen_picture(std::move(capture.pixels).take_vector(spare_pixels().take()),
                               capture.width, capture.height);
  if (!screen) return std::move(screen).take_error();
  auto png = cache_png(*screen);
  if (!png) return std::move(png).take_error();
  stage_marks::mark("preview-written");
  if (auto s = store_preview(
          app, PreviewAsset{std::move(screen->rgba), screen->width, screen->height, *png});
      !s)
    return s;
  play_capture_sound(app, capture_sound_name(app));
  return open_preview(app, std::move(ready));
}

// The overlay of `tool`, built hidden so that its page loads during the wait before the
// capture; the page's commands (its get_capture first) wait until the capture is stored.
Result<shell::Window> build_overlay(shell::App& app, const std::string& tool) {
  close_if_open(app, "capture");
  // The close is queued and the label stays taken until the old overlay is gone; a build
  // before that fails and the user gets the main window instead of the new overlay.
  (void)app.wait_window_gone("capture", 2s);
  shell::WindowOptions o;
  o.label = "capture";
  o.page = "overlay.html?mode=" + tool;
  o.title = "(Tess)vane";
  o.resizable = false;
  o.maximizable = false;
  // GTK keeps a window that can't be resized at least at its default size: the default
  // must not outgrow a small monitor, which gets its size once the capture is in.
  o.width = 1;
  o.height = 1;
  o.visible = false;
  o.decorations = false;
  o.always_on_top = true;
  o.skip_taskbar = true;
  o.hold_commands = true;
  // The region tools draw what follows the pointer once a frame from its latest place; the
  // colour picker and the magnifier draw at each movement, and would draw more often than that.
  o.every_motion = tool == "region" || tool == "variable";
  return app.build_window(std::move(o));
}

// The frozen screen as the overlay window's own first picture, when the picture's pixels are
// the window's: a Wayland screenshot of a scaled output has more, and only the page, which
// stretches it, shows that one. Its block goes once the picture is in the X server: a kept
// one would hold a screen more all the time the program idles in the tray.
std::shared_ptr<shell::Backdrop> backdrop_of(const RawCapture& capture) {
  if (capture.shown_width() != capture.width || capture.shown_height() != capture.height)
    return nullptr;
  auto b = std::make_shared<shell::Backdrop>();
  b->width = capture.width;
  b->height = capture.height;
  b->stride = std::size_t{capture.width} * 4;
  b->argb = std::make_unique_for_overwrite<std::uint8_t[]>(b->stride * capture.height);
  rgba_to_premultiplied_argb(capture.pixels.data(), capture.width, capture.height, b->argb.get(),
                             b->stride);
  stage_marks::mark("backdrop-made");
  return b;
}

Status freeze_in_overlay(shell::App& app, RawCapture capture, shell::Window& window) {
  // The backdrop is made while the frozen screen's file is written.
  std::optional<Result<std::filesystem::path>> written;
  std::shared_ptr<shell::Backdrop> backdrop;
  run_parallel(2, [&](unsigned i) {
    if (i == 0)
      written = cache_frozen_screen(cache_dir(), capture.pixels.data(), capture.pixels.size(),
                                    capture.width, capture.height);
    else
      backdrop = backdrop_of(capture);
  });
  auto& path = *written;
  if (!path) return std::move(path).take_error();
  stage_marks::mark("frozen-written");
  capture.path = *path;
  const std::int32_t x = capture.x, y = capture.y;
  // The window covers the monitor in desktop pixels; the page stretches the picture, which
  // may have more pixels, over it and maps clicks back to the picture's pixels.
  const std::uint32_t w = capture.shown_width(), h = capture.shown_height();
  std::filesystem::path replaced;
  {
    auto state = app.state().try_get<CaptureState>()->lock();
    if (!state) return fail(kCaptureLocked);
    if (**state) replaced = (**state)->path;
    **state = std::move(capture);
  }
  // The replaced frozen screen is no longer reachable; screen-sized files must not pile up.
  if (!replaced.empty()) remove_replaced_frame(cache_dir(), replaced);

  if (auto s = window.set_position({x, y}); !s) return s;
  if (auto s = set_physical_size(window, w, h); !s) return s;
  // Only a full-screen window lies above every panel and is kept where it is; the position
  // and size above still place it where the window manager has no such state.
  (void)window.set_fullscreen_on({x, y});
  // The size needs the window's scale, a query that the UI thread answers after the build.
  stage_marks::mark("window-built");
  if (backdrop) (void)window.set_backdrop(std::move(backdrop));
  if (auto s = window.release_commands(); !s) return s;
  if (auto s = window.show(); !s) return s;
  // Window managers may move a window while mapping it; place it again once shown. The
  // full-screen state is asked for again too, as a request to the mapped window: sway now
  // and then maps it without the state it was given before the map.
  (void)window.set_position({x, y});
  (void)set_physical_size(window, w, h);
  (void)window.set_fullscreen_on({x, y});
  if (auto s = window.set_focus(); !s) return s;
  activate(window);
  return {};
}

// One tool start at a time: two runs close together would fight over the same windows and,
// on Wayland, the same screenshot file.
std::mutex& tool_mutex() {
  static std::mutex m;
  return m;
}

// A value left by the latest tool run, for that run (or whoever comes next) to take.
template <class T>
class RunSlot {
 public:
  void put(std::optional<T> value, std::uint64_t run) {
    std::lock_guard lock(m_);
    value_ = std::move(value);
    run_ = run;
  }
  // The value left by `run` (by any run when not given), forgotten from then on.
  std::optional<T> take(std::optional<std::uint64_t> run = std::nullopt) {
    std::lock_guard lock(m_);
    if (run && *run != run_) return std::nullopt;
    return std::exchange(value_, std::nullopt);
  }
  bool holds(std::uint64_t run) {
    std::lock_guard lock(m_);
    return run == run_ && value_.has_value();
  }

 private:
  std::mutex m_;
  std::optional<T> value_;
  std::uint64_t run_ = 0;
};

// The workspace the latest run hid, to give back when that run ends without a new preview;
// otherwise it would stay hidden with its unsaved capture.
RunSlot<shell::Window>& hidden_workspace() {
  static RunSlot<shell::Window> h;
  return h;
}

std::optional<shell::Window> take_workspace(std::optional<std::uint64_t> run = std::nullopt) {
  return hidden_workspace().take(run);
}

// Only the run that hid the workspace gives it back, so that it can't show up in a later capture.
void give_back_workspace(std::uint64_t run) {
  auto window = take_workspace(run);
  if (!window || !window->show()) return;
  (void)window->unminimize();
  (void)window->set_focus();
  activate(*window);
}

// The workspace readied, hidden, while a region's overlay is up, so that its page has loaded
// by the second click; the run that readied it and the region that completes it take it.
RunSlot<ReadyPreview>& readied_workspace() {
  static RunSlot<ReadyPreview> r;
  return r;
}

std::optional<ReadyPreview> take_readied(std::optional<std::uint64_t> run = std::nullopt) {
  return readied_workspace().take(run);
}

// The workspace that `run` hid comes back under the run's overlay, which goes once the
// workspace has drawn its picture again. `reloaded` is that workspace when the run reloaded it
// to have it ready: its page draws anew once its commands are answered. Else its page is asked
// to say when it has drawn again.
void cover_and_close(std::uint64_t run, shell::Window overlay,
                     std::optional<ReadyPreview> reloaded) {
  std::lock_guard serial(tool_mutex());
  auto workspace = take_workspace(run);
  // A run started meanwhile has hidden the workspace for its own capture, and gives it back.
  if (!workspace) {
    if (reloaded) abandon_preview(*reloaded);
    (void)overlay.close();
    return;
  }
  // A workspace that stayed as it was is kept (and unminimised) like a reloaded one.
  const bool ask_page = !reloaded;
  auto covered = CoveredWorkspace::show(
      reloaded ? std::move(*reloaded) : ReadyPreview{*workspace, true}, ask_page);
  if (covered)
    covered->take_over(overlay);
  else
    (void)overlay.close();
}

// UI thread, when the overlay of `run` is asked to close; true keeps it open for now. A
// workspace the run hid shows under the overlay before it goes: shown after, the desktop showed
// between the two, then the workspace's empty page until it had drawn again.
bool close_over_workspace(shell::App& app, std::uint64_t run, shell::Window overlay) {
  // Asked once: a later close closes. The handler holds the window, which holds the handler.
  overlay.on_close_requested(nullptr);
  std::optional<ReadyPreview> reloaded = take_readied(run);
  if (reloaded && !reloaded->reloaded) {
    abandon_preview(*reloaded);
    reloaded.reset();
  }
  if (!reloaded && !hidden_workspace().holds(run)) return false;
  app.spawn_blocking([run, overlay, reloaded = std::move(reloaded)]() mutable {
    cover_and_close(run, std::move(overlay), std::move(reloaded));
  });
  return true;
}

// Called with the tool lock held, once the overlay of `run` is built.
void ready_workspace_for_region(shell::App& app, std::uint64_t run) {
  readied_workspace().put(ready_preview(app), run);
}

}  // namespace

Result<std::filesystem::path> cache_png(const Picture& picture) {
  return cache_preview_png(cache_dir(), picture);
}

std::optional<std::string> tool_for_action(const std::string& action) {
  if (action == "region") return "variable";
  if (action == "fixed_region") return "region";
  if (action == "fullscreen") return "full";
  if (action == "color" || action == "magnifier") return action;
  return std::nullopt;
}

void trigger_action(shell::App app, const std::string& action) {
  if (auto tool = tool_for_action(action)) {
    run_tool_async(app, *tool);
  } else if (action == "ruler") {
    app.spawn_blocking([app]() mutable { open_ruler_task(app); });
  }
}

void run_tool_async(shell::App app, const std::string& tool) {
  app.spawn_blocking([app, tool]() mutable {
    if (auto s = prepare_tool(app, tool); !s) {
      std::fprintf(stderr, "Tessvane: %s\n", s.error().c_str());
      show_main_window(app);
    }
  });
}

Status prepare_tool(shell::App app, const std::string& tool) {
  std::lock_guard serial(tool_mutex());
  static std::uint64_t runs = 0;
  const std::uint64_t run = ++runs;
  // A workspace readied for an overlay that is still up (or whose close is pending) is given
  // up before this run hides and remembers the workspace.
  if (auto stale = take_readied()) {
    const bool built = !stale->reloaded;
    abandon_preview(*stale);
    if (built) (void)app.wait_window_gone("preview", 2s);
  }
  auto main = app.window("main");
  auto monitor = choose_monitor(app, main);
  rewarm_if_released(app, monitor);
  if (main) {
    (void)main->set_skip_taskbar(true);
    (void)main->hide();
  }
  // Taken as this run's before it is hidden: an earlier run's overlay closing now can then no
  // longer give it back into this run's capture.
  auto workspace = app.window("preview");
  hidden_workspace().put(workspace, run);
  if (workspace) (void)workspace->hide();
  if (auto overlay = app.window("capture")) (void)overlay->hide();
  // The hides are queued to the UI thread, which a loaded machine may run late.
  auto hides_done = app.mark_windows();
  const auto hidden = std::chrono::steady_clock::now();
  // The page that shows the capture loads during the wait, hidden.
  std::optional<shell::Window> overlay;
  std::optional<ReadyPreview> preview;
  if (tool != "full") {
    auto built = build_overlay(app, tool);
    if (!built) {
      give_back_workspace(run);
      return std::move(built).take_error();
    }
    overlay = *built;
    // However it closes: a completed region has taken the workspace over by then.
    overlay->on_close_requested(
        [app, run, window = *overlay]() mutable { return close_over_workspace(app, run, window); });
    // The workspace loads its page, hidden, during the wait and while the region is chosen.
    // Readied before the overlay's page gets its capture, so that no region can complete
    // before it is there: one readied later would take the workspace the region just showed.
    if (tool == "variable" || tool == "region") ready_workspace_for_region(app, run);
  } else {
    preview = ready_preview(app);
  }
  std::this_thread::sleep_until(hidden + 160ms);
  // Late hides still show the windows: the capture waits until they are off the screen, with
  // a compositor's two frames to take them away.
  if (hides_done.wait_for(10s) == std::future_status::ready)
    std::this_thread::sleep_until(hides_done.get() + 50ms);
  stage_marks::mark("waited");

  auto capture = capture_monitor(frames_dir(cache_dir()), monitor);
  if (capture) stage_marks::mark("captured");
  Status done = !capture         ? Status(std::move(capture).take_error())
                : tool == "full" ? full_to_preview(app, std::move(*capture), preview)
                                 : freeze_in_overlay(app, std::move(*capture), *overlay);
  // A window that never got its picture must not stay behind, hidden and waiting.
  if (!done && overlay) {
    if (auto readied = take_readied(run)) abandon_preview(*readied);
    (void)overlay->close();
  }
  if (!done && preview) abandon_preview(*preview);
  // The full screen's workspace has shown its new preview, or gets its old one back.
  if (tool == "full") {
    if (done)
      (void)take_workspace(run);
    else
      give_back_workspace(run);
  }
  return done;
}

Status start_tool(shell::App app, const std::string& mode) {
  if (mode != "full" && mode != "color" && mode != "region" && mode != "variable" &&
      mode != "magnifier")
    return fail(kUnknownTool);
  run_tool_async(app, mode);
  return {};
}

Result<nlohmann::ordered_json> get_capture(shell::App app) {
  Settings settings;
  {
    auto lock = app.state().try_get<SettingsState>()->lock();
    if (!lock) return fail(kSettingsLocked);
    settings = **lock;
  }
  auto lock = app.state().try_get<CaptureState>()->lock();
  if (!lock) return fail(kCaptureLocked);
  if (!**lock) return fail("No active capture");
  const RawCapture& c = ***lock;
  nlohmann::ordered_json payload = {{"imagePath", path_to_text(c.path)},
                                    {"width", c.width},
                                    {"height", c.height},
                                    {"screenX", c.x},
                                    {"screenY", c.y},
                                    {"selectionWidth", settings.selection_width},
                                    {"selectionHeight", settings.selection_height},
                                    {"language", settings.language}};
  return payload;
}

namespace {

// The region cut from the frozen screen becomes the preview, shown in `preview` when given;
// `overlay` is the window it was chosen in.
Status finish_region(shell::App& app, const RegionRect& rect, std::optional<ReadyPreview> preview,
                     std::optional<shell::Window> overlay) {
  // Cropped under the lock: copying a whole frozen screen out first costs far more.
  auto crop = [&]() -> Result<Picture> {
    auto lock = app.state().try_get<CaptureState>()->lock();
    if (!lock) return fail(kCaptureLocked);
    if (!**lock) return fail("No active capture");
    const RawCapture& capture = ***lock;
    return crop_region(capture.pixels.data(), capture.pixels.size(), capture.width, capture.height,
                       rect.x, rect.y, rect.width, rect.height, spare_pixels().take());
  }();
  if (!crop) return std::move(crop).take_error();
  stage_marks::mark("region-cropped");
  auto png = cache_png(*crop);
  if (!png) return std::move(png).take_error();
  stage_marks::mark("region-png-written");
  if (auto s =
          store_preview(app, PreviewAsset{std::move(crop->rgba), crop->width, crop->height, *png});
      !s)
    return s;
  // The workspace fetches and draws the preview under the overlay while the size is written
  // and the sound plays; it takes over only once the size is stored.
  std::optional<CoveredWorkspace> covered;
  if (preview && overlay) {
    covered = CoveredWorkspace::show(std::move(*preview));
    preview.reset();
  }
  // The outcome of the selection size's write, awaited by the command's answer.
  auto stored = std::make_shared<std::promise<Status>>();
  std::shared_future<Status> size_known = stored->get_future().share();
  // The answer waits for the sound and for the size's write, whose failure it is.
  app.spawn_blocking(
      [app, size_known, sound = capture_sound_name(app), answer = shell::hold_answer()] {
        play_capture_sound(app, sound);
        stage_marks::mark("sound-played");
        if (const Status& s = size_known.get(); !s)
          answer.open_with_error(s.error());
        else
          answer.open();
      });
  app.spawn_blocking([app, rect, stored, covered, preview, overlay]() mutable {
    auto size = with_settings(*app.state().try_get<SettingsState>(), rect.width, rect.height,
                              [](const Settings& s) { return persist_settings(s); });
    if (!size) {
      // The overlay stays open and the workspace hidden, as before the region was chosen.
      if (covered) covered->withdraw();
      if (preview) abandon_preview(*preview);
      stored->set_value(std::move(size).take_error());
      return;
    }
    stage_marks::mark("region-size-stored");
    stored->set_value({});
    // In turn with tool starts: a run started meanwhile has its own overlay under the same
    // label, and the workspace must not show up in the screen it is about to capture.
    std::lock_guard serial(tool_mutex());
    // The workspace shows the new preview now, not the one a run hid.
    (void)take_workspace();
    if (covered) {
      covered->take_over(*overlay);
      return;
    }
    if (overlay) (void)overlay->close();
    if (auto s = open_preview(app, std::move(preview)); !s) {
      std::fprintf(stderr, "Tessvane preview: %s\n", s.error().c_str());
      show_main_window(app);
    }
  });
  return {};
}

}  // namespace

Status complete_region(shell::App app, const RegionRect& rect) {
  stage_marks::mark("region-asked");
  if (auto s = check_selection_size(rect.width, rect.height); !s) return s;
  auto overlay = app.window("capture");
  // Readied while the overlay was up; else it loads now, hidden, while the region is cut.
  auto preview = take_readied();
  if (!preview) preview = ready_preview(app);
  stage_marks::mark("workspace-readied");
  Status done = finish_region(app, rect, preview, overlay);
  if (!done && preview) abandon_preview(*preview);
  return done;
}

}  // namespace tess::app
