// Any text as the portal's answer URI: a path comes back only for a file URI, as an
// absolute name of valid UTF-8 without a NUL, or the answer is a text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/utf8.hpp"
#include "linux/portal_uri.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view uri(reinterpret_cast<const char*>(data), size);
  auto path = tess::wayland::path_from_uri(uri);
  if (!path) {
    if (path.error().empty()) std::abort();
    return 0;
  }
  if (!uri.starts_with("file://") || !path->starts_with('/')) std::abort();
  if (path->find('\0') != std::string_view::npos || !tess::is_valid_utf8(*path)) std::abort();
  return 0;
}
