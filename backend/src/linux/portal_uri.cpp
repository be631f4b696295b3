#include "linux/portal_uri.hpp"

#include "core/utf8.hpp"

namespace tess::wayland {
namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte that two characters after a '%' stand for: two hex digits, or '+' and one.
int escaped(char a, char b) {
  if (a == '+') return hex(b);
  int hi = hex(a), lo = hex(b);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

}  // namespace

Result<std::string> path_from_uri(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (!uri.starts_with(scheme))
    return fail("The portal returned a screenshot Tessvane cannot read");
  std::string_view rest = uri.substr(scheme.size());
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return fail("Malformed screenshot location");
  std::string_view path = rest.substr(slash);
  std::string bytes;
  for (std::size_t i = 0; i < path.size();) {
    int value = path[i] == '%' && i + 2 < path.size() ? escaped(path[i + 1], path[i + 2]) : -1;
    if (value >= 0) {
      bytes += static_cast<char>(value);
      i += 3;
    } else {
      bytes += path[i];
      i += 1;
    }
  }
  // A NUL would end the name early at every system call, so another file would be read
  // and deleted than the one named.
  if (bytes.find('\0') != std::string::npos) return fail("Malformed screenshot location");
  return lossy_utf8(bytes);
}

}  // namespace tess::wayland
