// Any text: the reader refuses or accepts without a fault, and whatever it accepts
// comes back unchanged through both written forms.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/settings_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = tess::parse_settings(text);
  if (!read) return 0;
  auto file = tess::settings_file_text(*read);
  auto compact = tess::settings_compact_text(*read);
  if (!file || !compact) std::abort();  // a read path is always UTF-8
  auto again = tess::parse_settings(*file);
  auto again_compact = tess::parse_settings(*compact);
  if (!again || !again_compact) std::abort();
  if (!(*again == *read) || !(*again_compact == *read)) std::abort();
  return 0;
}
