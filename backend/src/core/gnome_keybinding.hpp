// The texts of the program's GNOME custom keybindings: entry paths, names and commands,
// accelerators converted from shortcut texts, and the GVariant quoting gsettings reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tess::gnome {

inline constexpr const char* kListSchema = "org.gnome.settings-daemon.plugins.media-keys";
inline constexpr const char* kListKey = "custom-keybindings";
inline constexpr const char* kEntrySchema =
    "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
inline constexpr const char* kEntryFolder =
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

// "Ctrl+Shift+C" -> "<Control><Shift>c"; nullopt when the text has no GNOME form.
std::optional<std::string> accelerator(std::string_view shortcut);

std::string entry_path(std::string_view action);
std::string entry_target(std::string_view action);  // schema:path, how gsettings names it
std::string entry_name(std::string_view action);
// The executable quoted for a shell, then " --tool " and the action.
std::string entry_command(std::string_view executable, std::string_view action);

// A GVariant string literal, and a list of them.
std::string quote(std::string_view text);
std::string quote_list(const std::vector<std::string>& items);

// The paths of other programs' entries in gsettings' printed list, in their order.
std::vector<std::string> foreign_paths(std::string_view printed);

}  // namespace tess::gnome
