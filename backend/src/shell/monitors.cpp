/*
 * Turns GDK's monitor data into the shell's Monitor records. GDK measures in logical units, so
 * describe_monitor multiplies position and size by the monitor's scale factor; both queries build
 * their records through it and fail when no display is open.
 */
#include "shell/monitors.hpp"

#include <gtk/gtk.h>

#include <string>

namespace tess::shell::detail {

Monitor describe_monitor(GdkMonitor* monitor, int index) {
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  Monitor out;
  const char* model = gdk_monitor_get_model(monitor);
  out.name = model && *model ? model : "monitor " + std::to_string(index);
  // At scale 2, an area of 1920 x 1080 at x 1920 becomes 3840 x 2160 at x 3840.
  out.x = area.x * scale;
  out.y = area.y * scale;
  out.width = static_cast<std::uint32_t>(area.width * scale);
  out.height = static_cast<std::uint32_t>(area.height * scale);
  out.scale_factor = scale;
  return out;
}

Result<std::optional<Monitor>> primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail("No display is open");
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  // A display may have no primary monitor: an empty answer, not an error.
  if (!primary) return std::optional<Monitor>();
  // The index only serves the fallback name of a monitor without a model.
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    if (gdk_display_get_monitor(display, i) == primary)
      return std::optional<Monitor>(describe_monitor(primary, i));
  return std::optional<Monitor>(describe_monitor(primary, 0));
}

Result<std::vector<Monitor>> all_monitors() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail("No display is open");
  std::vector<Monitor> out;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    out.push_back(describe_monitor(gdk_display_get_monitor(display, i), i));
  return out;
}

}  // namespace tess::shell::detail
