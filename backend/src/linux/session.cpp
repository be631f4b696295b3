#include "linux/session.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

namespace tess::linux_session {
namespace {

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    unsigned cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 0x2) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
      return false;
    i += n;
  }
  return true;
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool has_command(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string_view rest(path);
  while (true) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    std::string candidate = dir.empty() ? name : std::string(dir) + "/" + name;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

bool is_wayland_session() {
  if (std::getenv("TESSVANE_FORCE_X11_CAPTURE")) return false;
  if (std::getenv("WAYLAND_DISPLAY")) return true;
  const char* type = std::getenv("XDG_SESSION_TYPE");
  if (!type) return false;
  std::string_view t(type);
  if (!valid_utf8(t) || t.size() != 7) return false;
  std::string lower;
  for (char c : t) lower += ascii_lower(c);
  return lower == "wayland";
}

bool is_gnome_session() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  if (!desktop || !valid_utf8(desktop)) return false;
  std::string lower;
  for (const char* p = desktop; *p; ++p) lower += ascii_lower(*p);
  return lower.find("gnome") != std::string::npos;
}

}  // namespace tess::linux_session
