/*
 * Checks shortcut texts by splitting them at "+" and testing the words before the last part for a
 * modifier and the last part as the key.
 */
#include "core/shortcut_text.hpp"

#include <vector>

namespace tess {
namespace {

bool is_modifier(std::string_view part) {
  return part == "Ctrl" || part == "Alt" || part == "Shift" || part == "Super" || part == "Win";
}

bool is_ascii_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_key(std::string_view key) {
  // One character is tested as a letter or digit, so "F" alone is a key.
  return key.size() == 1 ? is_ascii_alnum(key[0]) : is_f1_to_f12(key);
}

}  // namespace

bool is_f1_to_f12(std::string_view key) {
  if (key.size() < 2 || key[0] != 'F') return false;
  unsigned value = 0;
  for (char c : key.substr(1)) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 12) return false;  // also stops overflow on long digit runs
  }
  return value >= 1;
}

bool is_acceptable_shortcut(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    // Without a further "+", npos as the length takes the rest of the text.
    parts.push_back(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (parts.size() < 2) return false;
  bool modifier = false;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) modifier = modifier || is_modifier(parts[i]);
  // "Ctrl+Shift+F5" passes; "Ctrl+" ends in an empty part, which is no key.
  return modifier && is_key(parts.back());
}

}  // namespace tess
