#include "shell/display_warmup.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <cairo-xlib.h>
#include <gdk/gdkx.h>
#endif

#include "shell/ui_queue.hpp"

// Xlib's own Status macro would rename ours.
#undef Status

namespace tess::shell {

Status warm_display_upload(std::uint32_t width, std::uint32_t height) {
  auto done = ui::query<bool>([width, height]() -> Result<bool> {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display) || width == 0 || height == 0) return false;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    GdkScreen* screen = gdk_display_get_default_screen(display);
    GdkVisual* visual = gdk_screen_get_system_visual(screen);
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    Pixmap pixmap = XCreatePixmap(x, GDK_WINDOW_XID(gdk_screen_get_root_window(screen)), w, h,
                                  gdk_visual_get_depth(visual));
    cairo_surface_t* target =
        cairo_xlib_surface_create(x, pixmap, GDK_VISUAL_XVISUAL(visual), w, h);
    // An image "similar" to an X drawable is what GTK paints windows into: its memory comes
    // from a pool shared with the server, which keeps it for the next ones. A window's first
    // paints hold two such images at once, so two are made, filled and sent.
    cairo_surface_t* images[2];
    for (auto*& image : images) {
      image = cairo_surface_create_similar_image(target, CAIRO_FORMAT_ARGB32, w, h);
      cairo_t* fill = cairo_create(image);
      cairo_set_source_rgb(fill, 0, 0, 0);
      cairo_paint(fill);
      cairo_destroy(fill);
      cairo_t* upload = cairo_create(target);
      cairo_set_source_surface(upload, image, 0, 0);
      cairo_paint(upload);
      cairo_destroy(upload);
      cairo_surface_flush(target);
    }
    for (auto* image : images) cairo_surface_destroy(image);
    cairo_surface_destroy(target);
    XFreePixmap(x, pixmap);
    XSync(x, False);
    return true;
#else
    (void)width;
    (void)height;
    return false;
#endif
  });
  if (!done) return std::move(done).take_error();
  return {};
}

}  // namespace tess::shell
