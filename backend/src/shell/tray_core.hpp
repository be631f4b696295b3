// A tray icon: an AppIndicator with its menu; the icon picture goes through a PNG file in an
// icon theme folder of its own.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/shell.hpp"
#include "shell/tray_registration.hpp"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace tess::shell::detail {

class AppCore;

class TrayCore {
 public:
  // UI thread only.
  static Result<std::shared_ptr<TrayCore>> create(AppCore& app, TrayOptions options);
  ~TrayCore();

  // UI thread only.
  Status set_menu(std::vector<MenuEntry> menu);
  Status set_icon(Picture icon);
  Status set_tooltip(std::string tooltip);
  Status set_visible(bool visible);

  std::vector<MenuEntry> menu() const;
  void activated(const std::string& item_id);

 private:
  TrayCore() = default;
  // Writes the picture under a new icon name and answers the name.
  Result<std::string> write_icon(const Picture& icon);
  // A new indicator with the current icon, title, state and menu, in place of any old one.
  Status build_indicator();
  // Destroys the menu we hold and lets go of it.
  void drop_menu();

  TrayOptions options_;
  std::string folder_;  // holds the theme "hicolor"
  std::string icon_path_;
  unsigned icon_serial_ = 0;
  std::string icon_name_;
  bool visible_ = true;
  AppIndicator* indicator_ = nullptr;
  std::unique_ptr<TrayRegistration> registration_;
  GtkWidget* gtk_menu_ = nullptr;  // a reference of ours
  mutable std::mutex mutex_;
  std::vector<MenuEntry> entries_;
  std::weak_ptr<TrayCore> self_;
};

}  // namespace tess::shell::detail
