// The user's settings as plain values. Field order is the key order of both JSON forms.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tess {

struct ShortcutSettings {
  std::string region = "Ctrl+Shift+1";
  std::string fixed_region = "Ctrl+Shift+2";
  std::string fullscreen = "Ctrl+Shift+4";
  std::string color = "Ctrl+Shift+C";
  std::string magnifier = "Ctrl+Shift+M";
  std::string ruler = "Ctrl+Shift+R";

  bool operator==(const ShortcutSettings&) const = default;
};

struct Settings {
  std::string language = "en";
  ShortcutSettings shortcuts;
  std::string capture_sound = "shutter";
  std::uint32_t selection_width = 440;
  std::uint32_t selection_height = 440;
  std::string format = "png";
  bool autostart = true;
  bool ruler_horizontal = true;
  std::uint32_t ruler_length = 820;
  std::uint32_t ruler_thickness = 126;
  double ruler_ppi = 96.0;
  bool ruler_compacted = false;
  bool ruler_readout_fit = false;
  bool ruler_slimmed = false;
  std::string ruler_top_unit = "cm";
  std::string ruler_bottom_unit = "px";
  // Path bytes as the file system gives them; need not be UTF-8.
  std::optional<std::string> last_save_dir;

  bool operator==(const Settings&) const = default;
};

// The shortcut fields by action name, in declaration order (also the file's key order and the
// order in which a new shortcut is compared with the others).
struct ShortcutField {
  const char* name;
  std::string ShortcutSettings::*member;
};
inline constexpr std::array<ShortcutField, 6> kShortcutFields{{
    {"region", &ShortcutSettings::region},
    {"fixed_region", &ShortcutSettings::fixed_region},
    {"fullscreen", &ShortcutSettings::fullscreen},
    {"color", &ShortcutSettings::color},
    {"magnifier", &ShortcutSettings::magnifier},
    {"ruler", &ShortcutSettings::ruler},
}};

// "png", "webp" or "bmp" after lower-casing ASCII letters; else "Choose PNG, WebP or BMP".
Result<std::string> normalized_format(std::string_view format);

// The remembered folder with a trailing separator, else <pictures or .>/Tessvanes.
std::filesystem::path effective_save_dir(const Settings& settings);

}  // namespace tess
