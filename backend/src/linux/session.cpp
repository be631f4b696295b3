/*
 * Answers yes or no from environment variables, plus a stat in each PATH directory for programs,
 * without contacting a display server or running anything.
 */
#include "linux/session.hpp"

#include "core/utf8.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

namespace tess::linux_session {
namespace {

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool has_command(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string_view rest(path);
  // For "/usr/bin::/bin" this tries /usr/bin/name, the bare name, then /bin/name; the last element
  // has no colon and ends the search.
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
  // Tested first, so it wins over WAYLAND_DISPLAY; being set is enough, even to an empty value.
  if (std::getenv("TESSVANE_FORCE_X11_CAPTURE")) return false;
  if (std::getenv("WAYLAND_DISPLAY")) return true;
  const char* type = std::getenv("XDG_SESSION_TYPE");
  if (!type) return false;
  std::string_view t(type);
  if (!is_valid_utf8(t) || t.size() != 7) return false;
  std::string lower;
  for (char c : t) lower += ascii_lower(c);
  return lower == "wayland";
}

bool is_gnome_session() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  if (!desktop || !is_valid_utf8(desktop)) return false;
  std::string lower;
  for (const char* p = desktop; *p; ++p) lower += ascii_lower(*p);
  // A substring match, so a list such as "ubuntu:GNOME" counts too.
  return lower.find("gnome") != std::string::npos;
}

}  // namespace tess::linux_session
