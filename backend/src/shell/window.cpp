// Window operations and queries, delivered as the interface promises.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#undef Status  // Xlib's macro would shadow tess::Status

#include <cmath>
#include <memory>

#include "shell/backdrop.hpp"
#include "shell/bridge.hpp"
#include "shell/monitors.hpp"
#include "shell/ui_queue.hpp"
#include "shell/window_core.hpp"

namespace tess::shell {
namespace {

using detail::WindowCore;
using Op = std::function<void(WindowCore&)>;

Error closed(const WindowCore& core) {
  return fail("The window `" + core.label() + "` is closed");
}

// At once on the UI thread (unless the window's build is still queued), else queued in order.
// `gone` runs on the UI thread instead of a queued op whose window has closed meanwhile.
Status deliver(const std::shared_ptr<WindowCore>& core, Op op, std::function<void()> gone = {}) {
  // This check may run on any thread, as the open flag is atomic. It only refuses early: the
  // window can still close before a queued op runs, so the queued part checks again.
  if (!core->open()) return closed(*core);
  // The window pointer belongs to the UI thread, so it is read only after the thread test. While
  // it is null the build is still queued, and posting puts the op behind it.
  if (ui::on_ui_thread() && core->window) {
    op(*core);
    return {};
  }
  // The closure shares ownership of the core, which therefore outlives the wait even if the window
  // goes.
  ui::post([core, op = std::move(op), gone = std::move(gone)] {
    if (core->open() && core->window)
      op(*core);
    else if (gone)
      gone();
  });
  // Success here means that the op was accepted, not that it has run.
  return {};
}

// Like deliver, but the caller gets the answer itself. A window that closes between the two checks
// gives the same error as one closed before, and so does one that has no GTK window yet.
template <class T>
Result<T> ask(const std::shared_ptr<WindowCore>& core, std::function<Result<T>(WindowCore&)> q) {
  if (!core->open()) return closed(*core);
  return ui::query<T>([core, q = std::move(q)]() -> Result<T> {
    if (!core->open() || !core->window) return closed(*core);
    return q(*core);
  });
}

// Realizing creates the GdkWindow without showing it, so a hidden window can be asked too. The
// result can be null, which callers check.
GdkWindow* realized(WindowCore& core) {
  gtk_widget_realize(GTK_WIDGET(core.window));
  return gtk_widget_get_window(GTK_WIDGET(core.window));
}

int scale_of(WindowCore& core) {
  return gtk_widget_get_scale_factor(GTK_WIDGET(core.window));
}

}  // namespace

const std::string& Window::label() const {
  return core_->label();
}

Status Window::set_skip_taskbar(bool on) {
  return deliver(core_, [on](WindowCore& c) { gtk_window_set_skip_taskbar_hint(c.window, on); });
}

Status Window::show() {
  return deliver(core_, [](WindowCore& c) { gtk_widget_show(GTK_WIDGET(c.window)); });
}

Status Window::hide() {
  return deliver(core_, [](WindowCore& c) { gtk_widget_hide(GTK_WIDGET(c.window)); });
}

Status Window::minimize() {
  return deliver(core_, [](WindowCore& c) { gtk_window_iconify(c.window); });
}

Status Window::unminimize() {
  return deliver(core_, [](WindowCore& c) { gtk_window_deiconify(c.window); });
}

Status Window::set_focus() {
  return deliver(core_, [](WindowCore& c) {
    // Presenting would also show a hidden window, so that is left out for one. The view still
    // takes the focus inside its window, ready for when it is shown.
    if (gtk_widget_get_visible(GTK_WIDGET(c.window))) gtk_window_present(c.window);
    gtk_widget_grab_focus(GTK_WIDGET(c.view));
  });
}

Status Window::set_always_on_top(bool on) {
  return deliver(core_, [on](WindowCore& c) { gtk_window_set_keep_above(c.window, on); });
}

Status Window::set_size(double width, double height) {
  // Written as a negated "all hold" so that NaN, which fails every comparison, is refused as well.
  // The upper bound keeps the rounded value within int. 0.5 is refused; 800.5 becomes 801.
  if (!(width >= 1 && height >= 1 && width < 1e6 && height < 1e6))
    return fail("A window size must be positive");
  return deliver(core_, [width, height](WindowCore& c) {
    gtk_window_resize(c.window, static_cast<int>(std::lround(width)),
                      static_cast<int>(std::lround(height)));
  });
}

Status Window::set_min_size(double width, double height) {
  if (!(width >= 1 && height >= 1 && width < 1e6 && height < 1e6))
    return fail("A window size must be positive");
  return deliver(core_, [width, height](WindowCore& c) {
    // Only the minimum is flagged as set, so GTK ignores the zeros in the other fields.
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(std::lround(width));
    hints.min_height = static_cast<int>(std::lround(height));
    gtk_window_set_geometry_hints(c.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  });
}

Status Window::set_position(PhysicalPosition position) {
  return deliver(core_, [position](WindowCore& c) {
    // GTK moves in logical pixels. The division drops the fraction: x = 301 at scale 2 moves to
    // 150, and -301 to -150.
    int scale = scale_of(c);
    gtk_window_move(c.window, position.x / scale, position.y / scale);
  });
}

Status Window::set_fullscreen_on(PhysicalPosition point) {
  return deliver(core_, [point](WindowCore& c) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(c.window));
    // Without a window manager GTK would still take the state for itself.
    if (GDK_IS_X11_SCREEN(screen) &&
        !gdk_x11_screen_supports_net_wm_hint(
            screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN")))
      return;
    GdkDisplay* display = gdk_screen_get_display(screen);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      const Monitor m = detail::describe_monitor(gdk_display_get_monitor(display, i), i);
      // The right and bottom edges are outside, so a shared edge belongs to one monitor only. With
      // x = 1920 and width 1920, point 1920 is inside (0 < 1920) and 3840 is not. The first two
      // tests keep the differences from being negative. A point on no monitor leaves the window as
      // it was, and the caller is not told.
      if (point.x >= m.x && point.y >= m.y && point.x - m.x < std::int64_t{m.width} &&
          point.y - m.y < std::int64_t{m.height}) {
        gtk_window_fullscreen_on_monitor(c.window, screen, i);
        return;
      }
    }
  });
}

Status Window::close() {
  if (!core_->open()) return closed(*core_);
  auto core = core_;
  // Posted even from the UI thread, unlike the other operations, so neither the close handler nor
  // the destruction runs inside the caller's own call.
  ui::post([core] {
    if (core->open() && core->window) core->request_close();
  });
  return {};
}

Status Window::hold_commands() {
  return deliver(core_, [](WindowCore& c) { c.holding_commands = true; });
}

Status Window::release_commands() {
  return deliver(core_, [](WindowCore& c) { detail::release_held_calls(c); });
}

Status Window::set_backdrop(std::shared_ptr<const Backdrop> backdrop) {
  // Refused here because the op dereferences it later, when no error could reach the caller.
  if (!backdrop) return fail("No backdrop to set");
  return deliver(core_, [backdrop = std::move(backdrop)](WindowCore& c) mutable {
    detail::apply_backdrop(c, *backdrop);
    // Lets go of the backdrop right after use instead of when the closure is destroyed; this is
    // why the lambda is mutable.
    backdrop.reset();
  });
}

Status Window::eval(std::string script) {
  return deliver(core_, [script = std::move(script)](WindowCore& c) {
    // Without a callback the script's value and its errors are dropped; eval_json is the way to
    // get them. Length -1 means the text ends at its NUL.
    webkit_web_view_evaluate_javascript(c.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  });
}

namespace {

using JsonDone = std::function<void(Result<std::string>)>;

void on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  // Takes over the heap copy made in eval_json, so it is freed on both ways out.
  std::unique_ptr<JsonDone> done(static_cast<JsonDone*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    // The message is copied before the error that owns it is freed.
    std::string text = error ? error->message : "The script did not answer";
    if (error) g_error_free(error);
    (*done)(fail(text));
    return;
  }
  // undefined has no JSON form; answer it as null.
  char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
  // A conversion that yields no text is answered as null too, and g_free accepts the null pointer.
  std::string text = json ? json : "null";
  g_free(json);
  g_object_unref(value);
  (*done)(text);
}

}  // namespace

// An error Status means that the window was already closed and `done` will not be called. After a
// success the answer comes through `done`, on the UI thread.
Status Window::eval_json(std::string script, std::function<void(Result<std::string>)> done) {
  // Shared because both the op and its `gone` counterpart need the callback, though only one of
  // them runs.
  auto shared = std::make_shared<JsonDone>(std::move(done));
  // A window that closes before the script reaches it still answers, or the caller would wait
  // for good.
  return deliver(
      core_,
      [script = std::move(script), shared](WindowCore& c) {
        // WebKit's callback carries a bare pointer, so it gets a copy of its own, which
        // on_evaluated deletes.
        webkit_web_view_evaluate_javascript(c.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                            on_evaluated, new JsonDone(*shared));
      },
      [shared, core = core_] { (*shared)(closed(*core)); });
}

Result<NativeHandle> Window::native_handle() const {
  return ask<NativeHandle>(core_, [](WindowCore& c) -> Result<NativeHandle> {
    GdkWindow* gdk = realized(c);
    if (!gdk) return fail("The window `" + c.label() + "` has no native window");
    NativeHandle handle;
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_WINDOW(gdk)) {
      handle.kind = NativeHandle::Kind::X11;
      handle.x11_window = static_cast<std::uint32_t>(gdk_x11_window_get_xid(gdk));
      return handle;
    }
#endif
#ifdef GDK_WINDOWING_WAYLAND
    // On Wayland only the kind is told; x11_window is filled in for X11 alone.
    if (GDK_IS_WAYLAND_WINDOW(gdk)) handle.kind = NativeHandle::Kind::Wayland;
#endif
    return handle;
  });
}

Result<double> Window::scale_factor() const {
  return ask<double>(core_, [](WindowCore& c) -> Result<double> { return double(scale_of(c)); });
}

Result<PhysicalPosition> Window::outer_position() const {
  return ask<PhysicalPosition>(core_, [](WindowCore& c) -> Result<PhysicalPosition> {
    int scale = scale_of(c);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(c.window));
    // A mapped window is measured with its window manager frame. An unmapped one has no frame to
    // measure, so GTK's remembered position serves. Both are logical and scaled up: 150 at scale 2
    // gives 300.
    if (gdk && gtk_widget_get_mapped(GTK_WIDGET(c.window))) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      return PhysicalPosition{frame.x * scale, frame.y * scale};
    }
    int x = 0, y = 0;
    gtk_window_get_position(c.window, &x, &y);
    return PhysicalPosition{x * scale, y * scale};
  });
}

Result<std::optional<Monitor>> Window::current_monitor() const {
  return ask<std::optional<Monitor>>(core_, [](WindowCore& c) -> Result<std::optional<Monitor>> {
    GdkWindow* gdk = realized(c);
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(c.window));
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
    // No monitor is a valid answer, an empty optional, not an error.
    if (!monitor) return std::optional<Monitor>();
    // The description needs the monitor's index, which GDK finds only by going through the list. A
    // monitor that is not in the list is described with index 0.
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      if (gdk_display_get_monitor(display, i) == monitor)
        return std::optional<Monitor>(detail::describe_monitor(monitor, i));
    return std::optional<Monitor>(detail::describe_monitor(monitor, 0));
  });
}

// Stored under the core's mutex and not queued, so it takes effect at once from any thread and
// replaces the earlier handler. A handler that returns true keeps the window open.
void Window::on_close_requested(std::function<bool()> handler) {
  core_->set_close_handler(std::move(handler));
}

void Window::on_page_painted(std::function<void()> handler) {
  core_->set_painted_handler(std::move(handler));
}

}  // namespace tess::shell
