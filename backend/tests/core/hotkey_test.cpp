/*
 * Checks how shortcut texts are parsed into a modifier mask, a key and an id. Accepted texts are
 * compared field by field, refused ones by their exact message, and a last test ties equality and
 * ids to the parsed meaning instead of the spelling.
 */
#include "core/hotkey.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tess {
namespace {

struct Parsed {
  const char* text;
  std::uint32_t modifiers;
  std::uint32_t key;
};

TEST(ParseHotkey, AcceptedTexts) {
  // Modifiers combine as bits, so their order and repetition do not matter: "Ctrl+Ctrl+0" gives
  // the Ctrl bit alone. Letters are stored in lower case, and function keys count up from
  // kKeysymF1, so F12 is kKeysymF1 + 11. Spaces around parts are ignored.
  const Parsed cases[] = {
      {"Ctrl+Shift+1", kHotkeyCtrl | kHotkeyShift, '1'},
      {"Ctrl+Shift+C", kHotkeyCtrl | kHotkeyShift, 'c'},
      {"ctrl+shift+c", kHotkeyCtrl | kHotkeyShift, 'c'},
      {"Shift+Ctrl+M", kHotkeyCtrl | kHotkeyShift, 'm'},
      {"Control+Alt+Z", kHotkeyCtrl | kHotkeyAlt, 'z'},
      {"Super+F1", kHotkeySuper, kKeysymF1},
      {"Win+f12", kHotkeySuper, kKeysymF1 + 11},
      {"Meta+F24", kHotkeySuper, kKeysymF1 + 23},
      {"Ctrl+Alt+Shift+Super+9", kHotkeyCtrl | kHotkeyAlt | kHotkeyShift | kHotkeySuper, '9'},
      {"Ctrl+Ctrl+0", kHotkeyCtrl, '0'},
      {" Ctrl + Shift + 4 ", kHotkeyCtrl | kHotkeyShift, '4'},
  };
  for (const auto& c : cases) {
    auto h = parse_hotkey(c.text);
    ASSERT_TRUE(h) << c.text << ": " << h.error();
    EXPECT_EQ(h->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(h->key, c.key) << c.text;
    EXPECT_EQ(h->id, hotkey_id(c.modifiers, c.key)) << c.text;
  }
}

TEST(ParseHotkey, RefusedTextsSayWhy) {
  // Parts before the last are read as modifiers, which is why "A+Ctrl+B" complains about "A" and
  // not about "B". Function keys run from F1 to F24 without leading zeros. The two-byte character
  // in the last case must come back whole in the message.
  const std::pair<const char*, const char*> cases[] = {
      {"", "the shortcut is empty"},
      {"   ", "the shortcut is empty"},
      {"A", "a shortcut needs Ctrl, Alt, Shift or Super"},
      {"F5", "a shortcut needs Ctrl, Alt, Shift or Super"},
      {"Ctrl+", "the shortcut has an empty part"},
      {"Ctrl++", "the shortcut has an empty part"},
      {"+A", "the shortcut has an empty part"},
      {"Ctrl+Shift", "the shortcut has no key after its modifiers"},
      {"Hyper+A", "unknown modifier \"Hyper\""},
      {"A+Ctrl+B", "unknown modifier \"A\""},
      {"Ctrl+Space", "unknown key \"Space\""},
      {"Ctrl+F0", "unknown key \"F0\""},
      {"Ctrl+F01", "unknown key \"F01\""},
      {"Ctrl+F25", "unknown key \"F25\""},
      {"Ctrl+F123", "unknown key \"F123\""},
      {"Ctrl+AB", "unknown key \"AB\""},
      {"Ctrl+-", "unknown key \"-\""},
      {"Ctrl+\xc3\xa9", "unknown key \"\xc3\xa9\""},
  };
  for (const auto& [text, why] : cases) {
    auto h = parse_hotkey(text);
    ASSERT_FALSE(h) << "'" << text << "' parsed";
    EXPECT_EQ(h.error(), why) << "'" << text << "'";
  }
}

TEST(ParseHotkey, EqualOnlyForTheSameModifiersAndKey) {
  auto a = parse_hotkey("Ctrl+Shift+C");
  // Other case, order and modifier name than the first text, yet the same shortcut.
  auto b = parse_hotkey("shift+control+c");
  auto other_key = parse_hotkey("Ctrl+Shift+D");
  auto other_mods = parse_hotkey("Ctrl+Alt+C");
  ASSERT_TRUE(a && b && other_key && other_mods);
  EXPECT_EQ(*a, *b);
  EXPECT_NE(*a, *other_key);
  EXPECT_NE(*a, *other_mods);
  EXPECT_NE(a->id, other_key->id);
  EXPECT_NE(a->id, other_mods->id);
}

}  // namespace
}  // namespace tess
