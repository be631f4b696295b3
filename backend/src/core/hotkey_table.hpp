// The registered global shortcuts and their actions, and the refresh that rebuilds them
// through a hotkey service. The service calls its press handler while holding a lock of its
// own and takes that lock for register and unregister, so the table's lock is never held
// while the service is called.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/guarded.hpp"
#include "core/hotkey.hpp"
#include "core/result.hpp"
#include "core/settings.hpp"

namespace tess {

// Grabs keys desktop-wide. Presses reach the handler it was created with, on its own thread.
class HotkeyService {
 public:
  virtual ~HotkeyService() = default;
  virtual Status register_hotkey(const Hotkey& hotkey) = 0;
  virtual Status unregister_hotkey(const Hotkey& hotkey) = 0;
};

using HotkeyHandler = std::function<void(const Hotkey& hotkey, HotkeyState state)>;

struct HotkeyBinding {
  Hotkey hotkey;
  std::string action;
};

struct ShortcutPair {
  std::string action;
  std::string shortcut;
};

// The six actions with their texts, in the order they are registered.
std::vector<ShortcutPair> shortcut_pairs(const ShortcutSettings& shortcuts);

class HotkeyTable : public Guarded<std::vector<HotkeyBinding>> {
 public:
  // Unregisters every entry, then parses and registers each pair in order, keeping those
  // that worked. What fails is one line each through `report`. Two refreshes never
  // interleave; a poisoned table is left alone.
  void refresh(HotkeyService& service, const std::vector<ShortcutPair>& pairs,
               const std::function<void(const std::string& line)>& report);

  // The action of the first entry equal to `hotkey`; nullopt when none or poisoned.
  std::optional<std::string> action_for(const Hotkey& hotkey);

 private:
  std::mutex refreshing_;  // only refreshes take it; presses never wait for a refresh
};

}  // namespace tess
