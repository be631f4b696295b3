// A global shortcut as the hotkey service takes it: modifiers and one key, parsed from a
// shortcut text such as "Ctrl+Shift+1". Plain values; grabbing the keys is the service's job.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/result.hpp"

namespace tess {

enum HotkeyModifier : std::uint32_t {
  kHotkeyShift = 1u << 0,
  kHotkeyCtrl = 1u << 1,
  kHotkeyAlt = 1u << 2,
  kHotkeySuper = 1u << 3,
};

struct Hotkey {
  std::uint32_t modifiers = 0;  // HotkeyModifier bits
  std::uint32_t key = 0;        // X keysym numbering: 'a'-'z', '0'-'9', F1 = 0xffbe, ...
  std::uint32_t id = 0;         // derived from the two by hotkey_id
  bool operator==(const Hotkey&) const = default;
};

enum class HotkeyState { Pressed, Released };

inline constexpr std::uint32_t kKeysymF1 = 0xffbe;
inline constexpr unsigned kHighestFunctionKey = 24;

std::uint32_t hotkey_id(std::uint32_t modifiers, std::uint32_t key);

// Parts joined by "+" (blanks around a part allowed), modifiers first, then one key.
// Modifiers: Ctrl/Control, Shift, Alt, Super/Win/Meta, in any letter case, at least one.
// Key: one ASCII letter or digit, or F1 to F24, in any letter case.
Result<Hotkey> parse_hotkey(std::string_view text);

}  // namespace tess
