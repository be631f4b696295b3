// Building a window from its options, and its end.
#include "shell/window_core.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#undef Status  // Xlib's macro would shadow tess::Status

#include <cmath>

#include "shell/app_core.hpp"
#include "shell/bridge.hpp"
#include "shell/page_recovery.hpp"
#include "shell/web_view.hpp"

namespace tess::shell::detail {
namespace {

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  // This may destroy the window before it returns. The core survives that, because the window
  // object holds a reference to it.
  static_cast<WindowCore*>(data)->request_close();
  return TRUE;  // request_close destroys the window itself when it is let through
}

// Runs however the window ends, so the clean-up hangs here and not on the close request.
void on_destroy(GtkWidget*, gpointer data) {
  static_cast<WindowCore*>(data)->destroyed();
}

// What the idle watch counts: windows on screen, whatever shows or hides them.
void on_map(GtkWidget*, gpointer data) {
  auto* core = static_cast<WindowCore*>(data);
  // The core does not own the application; once that has ended there is no watch left to tell.
  if (auto owner = core->app.lock()) owner->idle.window_shown(core->label());
}

void on_unmap(GtkWidget*, gpointer data) {
  auto* core = static_cast<WindowCore*>(data);
  if (auto owner = core->app.lock()) owner->idle.window_hidden(core->label());
}

// Without a compositor an X server forgets what a covered window drew; with backing store it
// keeps it and shows it the moment the window above goes, before any expose is answered.
void keep_covered_pixels(GdkWindow* window) {
#ifdef GDK_WINDOWING_X11
  if (!GDK_IS_X11_WINDOW(window)) return;
  XSetWindowAttributes attributes{};
  // The mask CWBackingStore makes the server read this one field, so the zeros in the rest change
  // nothing.
  attributes.backing_store = WhenMapped;
  XChangeWindowAttributes(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), CWBackingStore,
                          &attributes);
#else
  (void)window;
#endif
}

// The functions are set on the GdkWindow, which exists only from this signal on.
void on_realize(GtkWidget* widget, gpointer data) {
  auto* core = static_cast<WindowCore*>(data);
  // Minimise and maximise buttons of a decorated window follow the options.
  int functions = GDK_FUNC_MOVE | GDK_FUNC_RESIZE | GDK_FUNC_CLOSE;
  if (core->options.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (core->options.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (!core->options.resizable) functions &= ~GDK_FUNC_RESIZE;
  if (!core->options.closable) functions &= ~GDK_FUNC_CLOSE;
  // With nothing held back the general value replaces the list. If only closable is off, the list
  // stays: move, resize, minimise and maximise.
  if (core->options.minimizable && core->options.maximizable && core->options.resizable &&
      core->options.closable)
    functions = GDK_FUNC_ALL;
  gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
  if (core->options.keep_covered_pixels) keep_covered_pixels(gtk_widget_get_window(widget));
}

// Motion is compressed per GDK window, and the web view's pointer events come through its own.
void on_view_realize(GtkWidget* widget, gpointer) {
  // With compression on, GDK merges motion events that arrive between frames; off, each one
  // reaches the page.
  gdk_window_set_event_compression(gtk_widget_get_window(widget), FALSE);
}

GdkPixbuf* icon_pixbuf(const Picture& icon) {
  // Refuses an empty picture and one whose bytes do not match its size: 16 by 16 needs exactly
  // 1024. Without this the pixbuf could read past the end. The cast comes first so that the
  // product is computed in size_t.
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() != std::size_t(icon.width) * icon.height * 4)
    return nullptr;
  // g_bytes_new copies the pixels, so the pixbuf does not depend on how long `icon` lives.
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                                int(icon.height), int(icon.width) * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

// Must run before the window is realized, since a visual cannot be changed afterwards. Where the
// screen has no RGBA visual the window keeps its default one.
void make_transparent(GtkWindow* window, WebKitWebView* view) {
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
    gtk_widget_set_visual(GTK_WIDGET(window), visual);
  gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
}

// A related view shares the web process of the views already open.
WebKitWebView* related_view(AppCore& app, const std::string& label) {
  // The main window's view is preferred, else the first other one found. The window being built is
  // skipped by its label, as it may already be listed. Null means that no view is open and the new
  // one starts from the context.
  WebKitWebView* any = nullptr;
  for (auto& other : app.open_windows()) {
    if (other->label() == label || !other->view) continue;
    if (other->label() == app.config.main_window.label) return other->view;
    if (!any) any = other->view;
  }
  return any;
}

}  // namespace

WindowCore::WindowCore(std::weak_ptr<AppCore> app_in, WindowOptions options_in)
    : options(std::move(options_in)), app(std::move(app_in)) {
  // Copied because the options are const, while this flag changes when commands are held or
  // released.
  holding_commands = options.hold_commands;
}

// Returns a copy so that the handler runs with the mutex free; it may then set a new handler
// without a deadlock.
std::function<bool()> WindowCore::close_handler() const {
  std::lock_guard lock(mutex_);
  return close_handler_;
}

void WindowCore::set_close_handler(std::function<bool()> handler) {
  std::lock_guard lock(mutex_);
  close_handler_ = std::move(handler);
}

std::function<void()> WindowCore::painted_handler() const {
  std::lock_guard lock(mutex_);
  return painted_handler_;
}

void WindowCore::set_painted_handler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  painted_handler_ = std::move(handler);
}

// `self` must already point to this core: the view gets it for its callbacks, and the window's own
// reference is made from it.
Status WindowCore::create() {
  auto owner = app.lock();
  if (!owner) return fail("The application has ended");
  const WindowOptions& o = options;
  GtkWindow* win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  WebKitWebView* web = make_web_view(*owner, self, related_view(*owner, o.label), o.transparent);
  // Set before the signals are connected and the page is loaded, so that whatever these call finds
  // both pointers.
  window = win;
  view = web;

  gtk_window_set_title(win, o.title.c_str());
  gtk_window_set_default_size(win, int(std::lround(o.width)), int(std::lround(o.height)));
  if (o.min_size) {
    GdkGeometry hints{};
    hints.min_width = int(std::lround(o.min_size->first));
    hints.min_height = int(std::lround(o.min_size->second));
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(win, o.resizable);
  gtk_window_set_deletable(win, o.closable);
  gtk_window_set_decorated(win, o.decorations);
  gtk_window_set_keep_above(win, o.always_on_top);
  gtk_window_set_skip_taskbar_hint(win, o.skip_taskbar);
  gtk_window_set_focus_on_map(win, o.focused);
  if (o.transparent) make_transparent(win, web);
  if (o.maximized) gtk_window_maximize(win);
  if (o.centered) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  if (o.position) {
    // The window is on no monitor yet, so the primary one gives the scale, or 1 when there is
    // none. A position of 300 at scale 2 moves to 150.
    GdkMonitor* primary = gdk_display_get_primary_monitor(gdk_display_get_default());
    int scale = primary ? gdk_monitor_get_scale_factor(primary) : 1;
    gtk_window_move(win, o.position->x / scale, o.position->y / scale);
  }
  if (GdkPixbuf* icon = icon_pixbuf(owner->config.window_icon)) {
    gtk_window_set_icon(win, icon);
    g_object_unref(icon);
  }

  // The window object keeps its core alive until GTK has finished with it.
  g_object_set_data_full(G_OBJECT(win), "tess-window-core", new std::shared_ptr<WindowCore>(self),
                         [](gpointer p) { delete static_cast<std::shared_ptr<WindowCore>*>(p); });
  g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(win, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(win, "realize", G_CALLBACK(on_realize), this);
  // Connected before the view is shown, so its first realize is not missed.
  if (o.every_motion) g_signal_connect(web, "realize", G_CALLBACK(on_view_realize), nullptr);
  g_signal_connect(win, "map", G_CALLBACK(on_map), this);
  g_signal_connect(win, "unmap", G_CALLBACK(on_unmap), this);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(web));
  gtk_widget_show(GTK_WIDGET(web));
  // Loading starts for a hidden window as well, so the page can be ready before it is shown.
  load_page_kept(web, o.page);
  if (o.visible) {
    gtk_widget_show(GTK_WIDGET(win));
    // Presenting asks for the focus, so a window that is not to have it is only shown.
    if (o.focused) gtk_window_present(win);
  }
  return {};
}

void WindowCore::request_close() {
  // The handler is called without the lock and can veto by returning true. With no handler the
  // window closes.
  if (auto handler = close_handler(); handler && handler()) return;
  // Tested after the handler, which could have destroyed the window itself. A request that comes
  // after the end does nothing.
  if (window) gtk_widget_destroy(GTK_WIDGET(window));
}

void WindowCore::destroyed() {
  // The label is free again as soon as the window is gone.
  open_.store(false);
  // The window already counts as closed here, so new operations are refused while the held calls
  // are dropped.
  drop_held_calls(*this);
  // Needs the view to reach its content manager, so it comes before the pointers are cleared.
  if (view) uninstall_bridge(webkit_web_view_get_user_content_manager(view));
  window = nullptr;
  view = nullptr;
  // Last, because the application may give up its reference to this core here. The window object's
  // own reference keeps it alive until the handler returns.
  if (auto owner = app.lock()) owner->remove_window(this);
}

}  // namespace tess::shell::detail
