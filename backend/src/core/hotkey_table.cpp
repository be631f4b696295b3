/*
 * Rebuilds the table of registered hotkeys through a service and looks up the action of a pressed
 * one. A refresh empties the table, releases the old grabs and then adds each new binding once the
 * service has accepted it.
 */
#include "core/hotkey_table.hpp"

namespace tess {

std::vector<ShortcutPair> shortcut_pairs(const ShortcutSettings& shortcuts) {
  std::vector<ShortcutPair> pairs;
  for (const auto& field : kShortcutFields) pairs.push_back({field.name, shortcuts.*field.member});
  return pairs;
}

void HotkeyTable::refresh(HotkeyService& service, const std::vector<ShortcutPair>& pairs,
                          const std::function<void(const std::string& line)>& report) {
  std::lock_guard refreshing(refreshing_);
  // The entries are swapped out so that the lock is released before the service is called; a
  // poisoned table returns before any grab is touched.
  std::vector<HotkeyBinding> old;
  {
    auto entries = lock();
    if (!entries) return;
    old.swap(**entries);
  }
  for (const auto& entry : old) (void)service.unregister_hotkey(entry.hotkey);

  for (const auto& pair : pairs) {
    auto hotkey = parse_hotkey(pair.shortcut);
    if (!hotkey) {
      report("Tessvane: " + pair.shortcut + " is not a usable shortcut (" + hotkey.error() + ")");
      continue;
    }
    if (auto s = service.register_hotkey(*hotkey); !s) {
      report("Tessvane: " + pair.shortcut + " is already taken (" + s.error() + ")");
      continue;
    }
    auto entries = lock();
    if (!entries) {
      (void)service.unregister_hotkey(*hotkey);  // a grab nobody could look up again
      return;
    }
    (*entries)->push_back({*hotkey, pair.action});
  }
}

// Answers a copy, so the action stays usable after a refresh drops its entry.
std::optional<std::string> HotkeyTable::action_for(const Hotkey& hotkey) {
  auto entries = lock();
  if (!entries) return std::nullopt;
  for (const auto& entry : **entries)
    if (entry.hotkey == hotkey) return entry.action;
  return std::nullopt;
}

}  // namespace tess
