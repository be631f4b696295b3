// An icon looked up by name as GTK-based tray hosts do: only in the theme folder an item names.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace tess::test {

inline std::optional<std::string> icon_file(const std::string& theme_path, const std::string& name,
                                            int size) {
  GtkIconTheme* theme = gtk_icon_theme_new();
  const gchar* path[] = {theme_path.c_str()};
  gtk_icon_theme_set_search_path(theme, path, 1);
  std::optional<std::string> file;
  if (GtkIconInfo* info =
          gtk_icon_theme_lookup_icon(theme, name.c_str(), size, GtkIconLookupFlags(0))) {
    if (const gchar* f = gtk_icon_info_get_filename(info)) file = f;
    g_object_unref(info);
  }
  g_object_unref(theme);
  return file;
}

}  // namespace tess::test
