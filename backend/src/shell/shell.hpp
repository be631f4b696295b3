// The web-view application shell: frameless WebKitGTK windows that show the embedded pages,
// the command bridge, window operations and queries, the tray, the worker pool, the state
// registry and the single-instance service. It knows nothing of the application itself.
//
// Threads: unless a function says "UI thread only", it may be called from any thread.
// Delivery of window operations and window builds:
//   - on the UI thread an operation is performed at once, before the call returns;
//   - on any other thread it is queued to the GLib main context in request order and the call
//     returns without waiting (its result only says whether it could be handed over);
//   - close() is always queued, also on the UI thread;
//   - a query (native handle, scale factor, outer position, current monitor, monitor lists)
//     from another thread waits for the UI thread's answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/picture.hpp"
#include "core/result.hpp"
#include "shell/state_registry.hpp"

namespace tess::shell {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Position and size in physical pixels of a whole monitor (not its work area).
struct Monitor {
  std::string name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale_factor = 1.0;
};

struct NativeHandle {
  enum class Kind { X11, Wayland, Other };
  Kind kind = Kind::Other;
  std::uint32_t x11_window = 0;  // set when kind == X11
};

// What a window is built with. Unset fields keep these defaults.
struct WindowOptions {
  std::string label;
  std::string page;  // an embedded page with an optional query: "overlay.html?mode=region"
  std::string title;
  double width = 800;  // inner size, logical pixels
  double height = 600;
  std::optional<std::pair<double, double>> min_size;
  std::optional<PhysicalPosition> position;  // outer position, physical pixels
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool closable = true;
  bool maximized = false;
  bool visible = true;
  bool transparent = false;  // window and web view
  bool decorations = true;
  bool always_on_top = false;
  bool focused = true;
  bool skip_taskbar = false;
  bool centered = false;
  // The page's commands wait until Window::release_commands(): a page can load while the
  // data it asks for at its start is still being made.
  bool hold_commands = false;
  // The display server keeps what the window drew while another window covers it (X11
  // backing store), so that it shows the moment that window goes.
  bool keep_covered_pixels = false;
  // Every pointer movement reaches the page as it comes. GDK otherwise hands on one a frame
  // of the window's own clock, which beats against the page's: some page frames get none.
  bool every_motion = false;
};

// What a window shows under its page from its first map on (Window::set_backdrop): rows of
// premultiplied native ARGB32 words (core/backdrop_pixels.hpp), the window's size in
// physical pixels.
struct Backdrop {
  std::unique_ptr<std::uint8_t[]> argb;  // stride * height bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;
};

namespace detail {
class WindowCore;
class AppCore;
class TrayCore;
}  // namespace detail

// A cheap, copyable handle to an open window. Operations on a window that has since been
// destroyed fail with the shell's error text.
class Window {
 public:
  const std::string& label() const;

  Status set_skip_taskbar(bool on);
  Status show();
  Status hide();
  Status minimize();
  Status unminimize();
  Status set_focus();
  Status set_always_on_top(bool on);
  Status set_size(double width, double height);      // inner size, logical pixels
  Status set_min_size(double width, double height);  // minimum inner size, logical pixels
  Status set_position(PhysicalPosition position);    // outer position, physical pixels
  // Asks the window manager to hold the window full screen on the monitor that holds `point`
  // (physical pixels). Where no window manager offers that state nothing changes.
  Status set_fullscreen_on(PhysicalPosition point);
  Status close();  // a close request, as if the user closed it; always queued
  Status eval(std::string script);
  // Holds the page's commands from now on, as WindowOptions::hold_commands does at the build.
  Status hold_commands();
  // Runs the commands held since the build or hold_commands(), in order.
  Status release_commands();
  // Before show(): the X server paints `backdrop` as the window's background from the map
  // on, and neither the window's theme nor the web view paints over it; the page shows
  // through wherever it draws nothing. The pixels are let go once they are in the server.
  // Windows that are not X windows ignore it.
  Status set_backdrop(std::shared_ptr<const Backdrop> backdrop);
  // Runs `script` in the page and hands its completion value as JSON text (or the page's
  // exception text) to `done`, on the UI thread, once the web process has answered.
  Status eval_json(std::string script, std::function<void(Result<std::string>)> done);

  Result<NativeHandle> native_handle() const;
  Result<double> scale_factor() const;
  Result<PhysicalPosition> outer_position() const;
  Result<std::optional<Monitor>> current_monitor() const;

  // Called on the UI thread when the window is asked to close; answer true to keep it open.
  // Only one handler a window; a later call replaces it.
  void on_close_requested(std::function<bool()> handler);
  // Called on the UI thread once the page has said that it drew what it shows
  // (nativeBridge.painted()) and the window has drawn itself since. One handler a window.
  void on_page_painted(std::function<void()> handler);

  explicit Window(std::shared_ptr<detail::WindowCore> core) : core_(std::move(core)) {}

 private:
  std::shared_ptr<detail::WindowCore> core_;
};

struct MenuEntry {
  bool separator = false;
  std::string id;
  std::string label;
  bool enabled = true;
  std::optional<Picture> icon;  // 16 x 16
};

struct TrayEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  bool released = true;
};

struct TrayOptions {
  std::string id;
  Picture icon;  // 32 x 32
  // A folder of the tray's own: the icon goes there as an icon theme, since tray hosts look
  // icons up by name in the theme folder an item names.
  std::string theme_folder;
  std::string tooltip;
  std::vector<MenuEntry> menu;
  bool menu_on_left_click = true;
  std::function<void(const std::string& item_id)> on_menu;  // UI thread
  std::function<void(const TrayEvent&)> on_event;           // UI thread
};

class Tray {
 public:
  Status set_menu(std::vector<MenuEntry> menu);
  Status set_icon(Picture icon);
  Status set_tooltip(std::string tooltip);
  Status set_visible(bool visible);
  // The labels of the current menu, separators as empty entries (for tests and diagnostics).
  std::vector<MenuEntry> menu() const;

  explicit Tray(std::shared_ptr<detail::TrayCore> core) : core_(std::move(core)) {}

 private:
  std::shared_ptr<detail::TrayCore> core_;
};

// A page command: the name, the arguments as the JSON text the page sent (an object; "{}"
// when the page gave none) and the label of the calling window. Answer the JSON text of the
// result, or an error text that the page's promise is rejected with. Runs on the UI thread,
// one at a time.
using CommandHandler = std::function<Result<std::string>(
    std::string_view command, std::string_view args_json, std::string_view window_label)>;

// The answer of a page call that must wait for work its command started elsewhere (a sound
// that plays on the pool): the command takes the gate while it runs, and its answer goes to
// the page once the gate is open. The page's later calls are served meanwhile.
class AnswerGate {
 public:
  struct State;
  explicit AnswerGate(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void open() const;  // any thread; more than once is harmless
  // Opens with `error` answered in place of the command's result: for work the command left
  // to the pool whose failure is the command's.
  void open_with_error(std::string error) const;

 private:
  std::shared_ptr<State> state_;
};

// UI thread, inside a call run by answer_call: that call's gate (the same one when taken
// twice). Outside such a call the gate holds nothing.
AnswerGate hold_answer();

// UI thread: runs `call` and hands its result to `answer`, at once, or later on the UI thread
// when the call took a gate that was not open by the time it returned.
void answer_call(const std::function<Result<std::string>()>& call,
                 std::function<void(Result<std::string>)> answer);

class App {
 public:
  // Windows by exact label; nullopt when none is open under it.
  std::optional<Window> window(std::string_view label);
  // Pool threads: waits until no window is open under `label` (a close goes through the UI
  // thread first); false when `limit` passed before.
  bool wait_window_gone(std::string_view label, std::chrono::milliseconds limit);
  // A mark queued behind the window operations asked for so far (shows, hides): the future
  // holds the time the UI thread reached it, those operations done and received by the
  // display server. Any thread; it never blocks.
  std::shared_future<std::chrono::steady_clock::time_point> mark_windows();
  Result<Window> build_window(WindowOptions options);
  Result<std::optional<Monitor>> primary_monitor();
  Result<std::vector<Monitor>> monitors();

  StateRegistry& state();

  // Runs a blocking task on the worker pool; never awaited, never serialised with others.
  void spawn_blocking(std::function<void()> task);

  // Once none of the windows labelled in `watched` has been on screen for `quiet`, the shell
  // gives back the memory of its screen uploads, asks the web processes for what their closed
  // pages left, and runs `release` on the worker pool; again each time one of them has shown
  // and hidden. The first quiet period starts now. Any thread.
  void when_idle(std::chrono::milliseconds quiet, std::vector<std::string> watched,
                 std::function<void()> release);
  // Gives back now what when_idle gives back after its quiet period. Any thread.
  void release_idle_now();

  std::optional<Tray> tray(std::string_view id);
  Result<Tray> build_tray(TrayOptions options);

  // Ends the event loop; the process exits with this status.
  void exit(int status);

  // The process's own arguments, the executable first (invalid UTF-8 replaced).
  const std::vector<std::string>& args() const;

  static bool on_ui_thread();

  explicit App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

 private:
  friend int run(App app);
  std::shared_ptr<detail::AppCore> core_;
};

// The constant configuration the application hands the shell once at start.
struct Config {
  std::string app_id;  // also the single-instance bus name
  std::string display_name;
  std::string version;
  WindowOptions main_window;             // label "main"; created hidden when the event loop starts
  Picture window_icon;                   // set on every window the shell creates
  std::string file_scope;                // the only directory (and below) that fileUrl may serve
  std::vector<std::string> drag_labels;  // window labels granted the window drag
};

struct Handlers {
  // A later launch's arguments (its executable first) and working directory; runs on the
  // single-instance service's own thread.
  std::function<void(App, std::vector<std::string> args, std::string working_directory)>
      second_instance;
  // Runs once on the UI thread when the event loop starts, after the hidden main window
  // exists. An error ends the process with status 101 after a report on stderr.
  std::function<Status(App)> setup;
  CommandHandler commands;
};

// Builds the application. When another instance already owns `config.app_id` on the session
// bus, the arguments and working directory are handed to it and the answer is nullopt: the
// caller exits with status 0 without creating a window. An error means the shell could not
// start (no display, no bus, ...).
Result<std::optional<App>> build(Config config, Handlers handlers, int argc, char** argv);

// Runs the event loop on the main thread until App::exit; answers the exit status.
int run(App app);

// The URL under which a page fetches a file of the file scope (what nativeBridge.fileUrl
// answers); exposed for tests.
std::string file_url(std::string_view path);

}  // namespace tess::shell
