/*
 * Parses a shortcut text into modifier bits, a key code and an id made from both. The text is
 * walked from plus to plus: each part before the last must be a modifier, and the last must be a
 * key. The first part that does not fit ends the parse with an error text naming the reason.
 */
#include "core/hotkey.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace tess {
namespace {

// Folds ASCII only, whatever the locale; other bytes pass unchanged.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string_view trimmed(std::string_view part) {
  while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
  while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
  return part;
}

constexpr std::array<std::pair<std::string_view, std::uint32_t>, 7> kModifierNames{{
    {"ctrl", kHotkeyCtrl},
    {"control", kHotkeyCtrl},
    {"shift", kHotkeyShift},
    {"alt", kHotkeyAlt},
    {"super", kHotkeySuper},
    {"win", kHotkeySuper},
    {"meta", kHotkeySuper},
}};

std::optional<std::uint32_t> modifier(std::string_view part) {
  for (const auto& [name, bit] : kModifierNames)
    if (same_word(part, name)) return bit;
  return std::nullopt;
}

std::optional<std::uint32_t> key(std::string_view part) {
  if (part.size() == 1) {
    const char c = lower(part[0]);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return static_cast<std::uint32_t>(c);
    return std::nullopt;
  }
  // "F" alone was handled above as a letter. Refusing a leading zero rules out "F0" and "F01", and
  // the length limit keeps n at 99 or less.
  if (part.size() < 2 || part.size() > 3 || lower(part[0]) != 'f' || part[1] == '0')
    return std::nullopt;
  unsigned n = 0;
  for (char c : part.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n < 1 || n > kHighestFunctionKey) return std::nullopt;
  // "F12" gives 0xffbe + 11 = 0xffc9.
  return kKeysymF1 + (n - 1);
}

std::string quoted(std::string_view part) {
  std::string out(1, '"');
  out.append(part);
  out += '"';
  return out;
}

}  // namespace

// Ctrl+Shift+1 has modifiers 2 | 1 = 3 and key 0x31, so its id is 0x30031.
std::uint32_t hotkey_id(std::uint32_t modifiers, std::uint32_t key) {
  // Keys stay below 0x10000 and modifiers below 0x10, so the id is unique per pair.
  return (modifiers << 16) | (key & 0xffffu);
}

Result<Hotkey> parse_hotkey(std::string_view text) {
  if (trimmed(text).empty()) return fail("the shortcut is empty");
  Hotkey hotkey;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    const bool last = plus == std::string_view::npos;
    const std::string_view part = trimmed(text.substr(start, last ? plus : plus - start));
    // This also refuses "Ctrl++": the plus is only a separator and cannot be the key.
    if (part.empty()) return fail("the shortcut has an empty part");
    if (last) {
      const auto code = key(part);
      if (!code) {
        // "Ctrl+Shift" ends in a modifier, which gets a clearer message than an unknown key.
        if (modifier(part)) return fail("the shortcut has no key after its modifiers");
        return fail("unknown key " + quoted(part));
      }
      if (hotkey.modifiers == 0) return fail("a shortcut needs Ctrl, Alt, Shift or Super");
      hotkey.key = *code;
      hotkey.id = hotkey_id(hotkey.modifiers, hotkey.key);
      return hotkey;
    }
    const auto bit = modifier(part);
    if (!bit) return fail("unknown modifier " + quoted(part));
    // A repeated modifier sets the same bit again, so "Ctrl+Control+C" equals "Ctrl+C".
    hotkey.modifiers |= *bit;
    start = plus + 1;
  }
}

}  // namespace tess
