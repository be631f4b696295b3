/*
 * Notes the last primary press on a web view and uses it when a window move is asked for later,
 * since GTK needs the button, root position and time of the press to start one. The signal
 * handlers and drag_window share only the window's press record. A maximise toggle does not use
 * that record.
 */
#include "shell/drag_region.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app_core.hpp"
#include "shell/window_core.hpp"

namespace tess::shell::detail {
namespace {

using WeakWindow = std::weak_ptr<WindowCore>;

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto window = static_cast<WeakWindow*>(data)->lock();
  if (window && event->button == GDK_BUTTON_PRIMARY) {
    window->press = {true, event->button, int(event->x_root), int(event->y_root), event->time};
  }
  // FALSE lets the event go on to the view, so the page still gets its own mouse events.
  return FALSE;
}

gboolean on_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto window = static_cast<WeakWindow*>(data)->lock();
  if (window && event->button == GDK_BUTTON_PRIMARY) window->press.held = false;
  return FALSE;
}

void free_weak(gpointer data, GClosure*) {
  delete static_cast<WeakWindow*>(data);
}

}  // namespace

void track_presses(WebKitWebView* view, std::weak_ptr<WindowCore> window) {
  // Each connection owns its own heap copy of the weak pointer, which free_weak deletes when the
  // handler is disconnected. Being weak, it does not keep the window alive.
  g_signal_connect_data(view, "button-press-event", G_CALLBACK(on_press), new WeakWindow(window),
                        free_weak, GConnectFlags(0));
  g_signal_connect_data(view, "button-release-event", G_CALLBACK(on_release),
                        new WeakWindow(window), free_weak, GConnectFlags(0));
}

void drag_window(WindowCore& window, bool toggle_maximized) {
  auto app = window.app.lock();
  if (!app || !window.window || !app->drag_allowed(window.label())) return;
  if (toggle_maximized) {
    // A window that may not be maximised can still be restored if it is maximised already.
    if (!window.options.maximizable && !gtk_window_is_maximized(window.window)) return;
    if (gtk_window_is_maximized(window.window))
      gtk_window_unmaximize(window.window);
    else
      gtk_window_maximize(window.window);
    return;
  }
  // A press already released would start a move that nothing ends.
  if (!window.press.held) return;
  gtk_window_begin_move_drag(window.window, int(window.press.button), window.press.root_x,
                             window.press.root_y, window.press.time);
}

}  // namespace tess::shell::detail
