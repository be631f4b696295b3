/*
 * Normalizes the image format and resolves the folder for saving, preferring the remembered one.
 */
#include "core/settings.hpp"

#include "core/user_dirs.hpp"

namespace tess {

Result<std::string> normalized_format(std::string_view format) {
  std::string lower(format);
  for (char& c : lower) {
    // Handles only ASCII letters, so the result does not depend on the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "png" || lower == "webp" || lower == "bmp") return lower;
  return fail("Choose PNG, WebP or BMP");
}

std::filesystem::path effective_save_dir(const Settings& settings) {
  if (settings.last_save_dir) {
    std::string dir = *settings.last_save_dir;
    // An empty remembered folder stays empty instead of becoming the root.
    if (!dir.empty() && dir.back() != '/') dir.push_back('/');
    return dir;
  }
  return pictures_dir().value_or(".") / "Tessvanes";
}

}  // namespace tess
