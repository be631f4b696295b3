#include "shell/backdrop.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#undef Status  // Xlib's macro would shadow tess::Status

#include "core/stage_marks.hpp"
#include "shell/window_core.hpp"

namespace tess::shell::detail {
namespace {

// The picture in a pixmap of the window's own visual: only such a pixmap can be the X
// window's background. Null when the window's surfaces are not X pixmaps.
cairo_surface_t* upload(GdkWindow* gdk, const Backdrop& b) {
  const int scale = gdk_window_get_scale_factor(gdk);
  if (b.width % scale || b.height % scale) return nullptr;
  cairo_surface_t* pixmap = gdk_window_create_similar_surface(
      gdk, CAIRO_CONTENT_COLOR, int(b.width) / scale, int(b.height) / scale);
  if (cairo_surface_get_type(pixmap) != CAIRO_SURFACE_TYPE_XLIB) {
    cairo_surface_destroy(pixmap);
    return nullptr;
  }
  // The same pixel layout as a 24-bit X visual's: cairo copies the rows as they are.
  cairo_surface_t* image = cairo_image_surface_create_for_data(
      b.argb.get(), CAIRO_FORMAT_RGB24, int(b.width), int(b.height), int(b.stride));
  cairo_surface_set_device_scale(image, scale, scale);
  cairo_t* cr = cairo_create(pixmap);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(image);
  cairo_surface_flush(pixmap);
  return pixmap;
}

// Every frame of the window starts from the picture too: a frame drawn before the web view
// has its first picture otherwise comes out black, the cleared buffer of a window without
// alpha. The copy is the X server's, from the pixmap.
gboolean draw_backdrop(GtkWidget*, cairo_t* cr, gpointer pattern) {
  cairo_save(cr);
  cairo_set_source(cr, static_cast<cairo_pattern_t*>(pattern));
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

}  // namespace

void apply_backdrop(WindowCore& c, const Backdrop& b) {
  if (!b.argb || b.width == 0 || b.height == 0 || b.stride < std::size_t{b.width} * 4) return;
  GtkWidget* widget = GTK_WIDGET(c.window);
  gtk_widget_realize(widget);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
  cairo_surface_t* pixmap = upload(gdk, b);
  if (!pixmap) return;
  // A repeating pattern of an X pixmap becomes the window's background pixmap: the server
  // paints it at the map, before GTK has drawn anything.
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(pixmap);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_pattern(gdk, pattern);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_signal_connect_data(
      widget, "draw", G_CALLBACK(draw_backdrop), pattern,
      [](gpointer p, GClosure*) { cairo_pattern_destroy(static_cast<cairo_pattern_t*>(p)); },
      GConnectFlags(0));
  cairo_surface_destroy(pixmap);
  stage_marks::mark("backdrop-uploaded");
  // Neither the window's theme background nor the web view's paints over it before the
  // page has drawn.
  gtk_widget_set_app_paintable(widget, TRUE);
  GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(c.view, &clear);
  // Nor does the view's own first picture, which under load can be a black surface that
  // the web process has not drawn into yet: the view stays invisible until its page has
  // drawn (nativeBridge.painted()).
  gtk_widget_set_opacity(GTK_WIDGET(c.view), 0.0);
  c.view_held_back = true;
}

}  // namespace tess::shell::detail
