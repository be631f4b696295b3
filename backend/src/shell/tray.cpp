/*
 * Shows a tray icon and its menu through an AppIndicator. Tray's setters may be called from any
 * thread: each wraps its request in a closure, and on_ui has the UI thread run it on the TrayCore,
 * which holds the GTK objects. Pictures travel as PNG files: write_icon saves one under a fresh
 * name, and the indicator is told the name. build_indicator runs at creation and again whenever
 * the registration asks, so the setters also store what they were given for it to replay.
 */
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>

#include "shell/app_core.hpp"
#include "shell/tray_core.hpp"
#include "shell/ui_queue.hpp"

namespace tess::shell {
namespace detail {
namespace {

GdkPixbuf* to_pixbuf(const Picture& picture) {
  // The pixbuf will read height rows of width * 4 bytes, so the size must match exactly: 16 x 16
  // needs 1024 bytes. Null means an unusable picture; otherwise the caller owns the reference.
  if (picture.width == 0 || picture.height == 0 ||
      picture.rgba.size() != std::size_t(picture.width) * picture.height * 4)
    return nullptr;
  // g_bytes_new copies the pixels and the pixbuf keeps its own reference to them, so the picture
  // may go away before the pixbuf does.
  GBytes* bytes = g_bytes_new(picture.rgba.data(), picture.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(picture.width),
                                int(picture.height), int(picture.width) * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

// What a menu item needs when clicked. The reference is weak because the tray holds the menu and
// the menu holds this; a strong one would keep all three alive for good.
struct ItemData {
  std::weak_ptr<TrayCore> tray;
  std::string id;
};

void on_item(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<ItemData*>(data);
  if (auto tray = item->tray.lock()) tray->activated(item->id);
}

GtkWidget* make_item(const MenuEntry& entry, std::weak_ptr<TrayCore> tray) {
  // A separator gets no label, handler or ItemData. Other entries whose picture is missing or
  // unusable become plain text items.
  if (entry.separator) return gtk_separator_menu_item_new();
  GtkWidget* item;
  GdkPixbuf* pixbuf = entry.icon ? to_pixbuf(*entry.icon) : nullptr;
  if (pixbuf) {
    // The menu exporter only carries pictures of image menu items.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    item = gtk_image_menu_item_new_with_label(entry.label.c_str());
    gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(item), gtk_image_new_from_pixbuf(pixbuf));
    gtk_image_menu_item_set_always_show_image(GTK_IMAGE_MENU_ITEM(item), TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(pixbuf);
  } else {
    item = gtk_menu_item_new_with_label(entry.label.c_str());
  }
  gtk_widget_set_sensitive(item, entry.enabled);
  // The handler owns its ItemData: GLib calls the deleter when the handler is disconnected, at the
  // latest when the item is destroyed with its menu.
  g_signal_connect_data(
      item, "activate", G_CALLBACK(on_item), new ItemData{tray, entry.id},
      [](gpointer data, GClosure*) { delete static_cast<ItemData*>(data); }, GConnectFlags(0));
  return item;
}

// Adds the folder once, however many trays share it; the match is on the exact text. GTK hands out
// a copy of the path list, which is freed here.
void add_search_path(const std::string& folder) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  gchar** paths = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &paths, &count);
  bool found = false;
  for (gint i = 0; i < count && !found; ++i) found = folder == paths[i];
  g_strfreev(paths);
  if (!found) gtk_icon_theme_append_search_path(theme, folder.c_str());
}

}  // namespace

Result<std::shared_ptr<TrayCore>> TrayCore::create(AppCore& app, TrayOptions options) {
  if (options.id.empty()) return fail("A tray icon needs an id");
  if (options.theme_folder.empty()) return fail("A tray icon needs a folder for its pictures");
  std::shared_ptr<TrayCore> tray(new TrayCore);
  // Set before build_indicator, because set_menu copies self_ into every item and the rebuild
  // callback below locks it.
  tray->self_ = tray;
  tray->folder_ = options.theme_folder;
  tray->options_ = std::move(options);
  auto icon = tray->write_icon(tray->options_.icon);
  if (!icon) return std::move(icon).take_error();
  // Without a tray host the indicator falls back to a status icon and adds the folder to the
  // icon theme itself, reading past the end of the search path while it looks for it there.
  // Already there, it is found first.
  add_search_path(tray->folder_);
  tray->icon_name_ = std::move(*icon);
  // Must exist before build_indicator, which ends by calling watch() on it. The tray owns the
  // registration and so this callback, hence the weak reference.
  tray->registration_ = std::make_unique<TrayRegistration>([weak = tray->self_] {
    if (auto t = weak.lock(); t && !t->build_indicator())
      std::fprintf(stderr, "(Tess)vane: cannot build the tray icon again\n");
  });
  if (auto built = tray->build_indicator(); !built) return std::move(built).take_error();
  if (auto added = app.add_tray(tray, tray->options_.id); !added)
    return std::move(added).take_error();
  return tray;
}

Status TrayCore::build_indicator() {
  if (indicator_) {
    // The signal handler has to come off while the old indicator is still alive.
    registration_->forget();
    // An indicator that missed its host keeps a reference to itself for a reply that never
    // comes; disposed by hand it gives its bus paths back to the new one.
    g_object_run_dispose(G_OBJECT(indicator_));
    g_object_unref(indicator_);
  }
  indicator_ =
      app_indicator_new_with_path(options_.id.c_str(), icon_name_.c_str(),
                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder_.c_str());
  if (!indicator_) return fail("Cannot create the tray icon");
  app_indicator_set_status(indicator_,
                           visible_ ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
  app_indicator_set_title(indicator_, options_.tooltip.c_str());
  std::vector<MenuEntry> entries;
  // A held menu means set_menu has run, so entries_ is current, even if it was emptied on purpose;
  // only the first build takes the menu from the options. The lock ends with this block because
  // set_menu takes the same non-recursive mutex.
  if (gtk_menu_) {
    std::lock_guard lock(mutex_);
    entries = entries_;
  } else {
    entries = options_.menu;
  }
  if (auto menu = set_menu(std::move(entries)); !menu) return menu;
  registration_->watch(indicator_);
  return {};
}

void TrayCore::drop_menu() {
  if (!gtk_menu_) return;
  gtk_widget_destroy(gtk_menu_);
  g_object_unref(gtk_menu_);
  gtk_menu_ = nullptr;
}

TrayCore::~TrayCore() {
  // First, since it disconnects from the indicator and stops a pending rebuild; both must happen
  // before the indicator is released.
  registration_.reset();
  if (indicator_) g_object_unref(indicator_);
  drop_menu();
  if (!icon_path_.empty()) g_unlink(icon_path_.c_str());
}

namespace {

// The theme's description: one folder of application icons at the picture's size.
std::string theme_index(const std::string& folder) {
  // For "32x32/apps" this lists that folder, opens the section [32x32/apps] and writes Size=32,
  // the part before the 'x'. A picture that is not square is therefore described by its width.
  return "[Icon Theme]\nName=Hicolor\nComment=Tray icon\nDirectories=" + folder + "\n\n[" + folder +
         "]\nSize=" + folder.substr(0, folder.find('x')) +
         "\nContext=Applications\nType=Threshold\n";
}

Status write_text(const std::string& path, const std::string& text) {
  GError* error = nullptr;
  if (g_file_set_contents(path.c_str(), text.c_str(), gssize(text.size()), &error)) return {};
  std::string message = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return fail("Cannot write the tray icon: " + message);
}

}  // namespace

// A new icon name each time: tray hosts cache pictures by name.
Result<std::string> TrayCore::write_icon(const Picture& icon) {
  GdkPixbuf* pixbuf = to_pixbuf(icon);
  if (!pixbuf) return fail("The tray icon picture is not RGBA of its size");
  const std::string size = std::to_string(icon.width) + "x" + std::to_string(icon.height);
  const std::string theme = folder_ + "/hicolor";
  const std::string apps = theme + "/" + size + "/apps";
  // An existing folder counts as success. Folders made here are open to the user alone.
  if (g_mkdir_with_parents(apps.c_str(), 0700) != 0) {
    g_object_unref(pixbuf);
    return fail("Cannot create the tray folder " + apps + ": " + g_strerror(errno));
  }
  // Rewritten with every picture, so the index names the folder of the latest size only.
  if (auto s = write_text(theme + "/index.theme", theme_index(size + "/apps")); !s) {
    g_object_unref(pixbuf);
    return std::move(s).take_error();
  }
  // With the id "app" the names run app-1, app-2 and so on. The number is used up even if saving
  // fails.
  std::string name = options_.id + "-" + std::to_string(++icon_serial_);
  std::string path = apps + "/" + name + ".png";
  GError* error = nullptr;
  bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return fail("Cannot write the tray icon: " + text);
  }
  // The old file goes only once the new one is saved, so a failed write leaves the previous
  // picture on disk.
  if (!icon_path_.empty()) g_unlink(icon_path_.c_str());
  icon_path_ = path;
  return name;
}

Status TrayCore::set_menu(std::vector<MenuEntry> menu) {
  // Ours as much as the indicator's: it drops its reference to the old menu when given a new
  // one, and a menu is a popup toplevel that stays, with its items and pictures, until it is
  // destroyed. Destroyed only while we still hold it.
  GtkWidget* fresh = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
  // make_item only reads the entries, which leaves the list whole to be moved into entries_ at the
  // end.
  for (auto& entry : menu) gtk_menu_shell_append(GTK_MENU_SHELL(fresh), make_item(entry, self_));
  gtk_widget_show_all(fresh);
  app_indicator_set_menu(indicator_, GTK_MENU(fresh));
  drop_menu();
  gtk_menu_ = fresh;
  // The lock covers entries_ alone, as menu() may read it from another thread; the GTK objects
  // stay on the UI thread.
  std::lock_guard lock(mutex_);
  entries_ = std::move(menu);
  return {};
}

Status TrayCore::set_icon(Picture icon) {
  auto name = write_icon(icon);
  // On failure icon_name_ keeps its value and the indicator goes on with the icon it has.
  if (!name) return std::move(name).take_error();
  icon_name_ = std::move(*name);
  app_indicator_set_icon_full(indicator_, icon_name_.c_str(), options_.tooltip.c_str());
  return {};
}

Status TrayCore::set_tooltip(std::string tooltip) {
  options_.tooltip = std::move(tooltip);
  app_indicator_set_title(indicator_, options_.tooltip.c_str());
  return {};
}

Status TrayCore::set_visible(bool visible) {
  // Remembered so that a rebuilt indicator does not bring a hidden icon back.
  visible_ = visible;
  app_indicator_set_status(indicator_,
                           visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
  return {};
}

std::vector<MenuEntry> TrayCore::menu() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void TrayCore::activated(const std::string& item_id) {
  // Calling an empty std::function would throw, so a tray without a handler ignores clicks.
  if (options_.on_menu) options_.on_menu(item_id);
}

}  // namespace detail

namespace {
// Runs `op` at once on the UI thread, else queues it and waits. The closure holds the core by
// shared_ptr, so the tray outlives the request. After a timeout the task is still queued and may
// yet take effect: a failed Status does not prove that nothing changed.
template <class F>
Status on_ui(const std::shared_ptr<detail::TrayCore>& core, F op) {
  return ui::query<void>([core, op = std::move(op)]() mutable -> Status { return op(*core); });
}
}  // namespace

Status Tray::set_menu(std::vector<MenuEntry> menu) {
  // Mutable, so that the list can be moved out of the closure; that is fine because the closure
  // runs once.
  return on_ui(core_, [menu = std::move(menu)](detail::TrayCore& t) mutable {
    return t.set_menu(std::move(menu));
  });
}

Status Tray::set_icon(Picture icon) {
  return on_ui(core_, [icon = std::move(icon)](detail::TrayCore& t) mutable {
    return t.set_icon(std::move(icon));
  });
}

Status Tray::set_tooltip(std::string tooltip) {
  return on_ui(core_, [tooltip = std::move(tooltip)](detail::TrayCore& t) mutable {
    return t.set_tooltip(std::move(tooltip));
  });
}

Status Tray::set_visible(bool visible) {
  return on_ui(core_, [visible](detail::TrayCore& t) { return t.set_visible(visible); });
}

std::vector<MenuEntry> Tray::menu() const {
  // Reads under the core's mutex without going through the queue, so a set_menu still waiting
  // there is not seen yet.
  return core_->menu();
}

}  // namespace tess::shell
