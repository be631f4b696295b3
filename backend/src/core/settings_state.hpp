// The one live Settings value behind its lock, and the pattern every change follows:
// lock, change, write the file, copy, unlock, answer the copy.
#pragma once

#include <cstdint>
#include <functional>

#include "core/guarded.hpp"
#include "core/result.hpp"
#include "core/settings.hpp"

namespace tess {

struct SettingsState : Guarded<Settings> {
  using Guarded<Settings>::Guarded;
};

inline constexpr const char* kSettingsLocked = "Settings are locked";
inline constexpr const char* kSettingsTemporarilyLocked = "Settings are temporarily locked";

using PersistFn = std::function<Status(const Settings&)>;

// A copy of the live value; "Settings are locked" when the lock is broken.
Result<Settings> read_settings(SettingsState& state);

// Applies `change` under the lock and writes the file with `persist` while still
// holding it. A failed write answers its text and leaves the change in memory.
Result<Settings> change_settings(SettingsState& state, const std::function<void(Settings&)>& change,
                                 const PersistFn& persist);

// Stores a new fixed-region size, unbounded.
Result<Settings> with_settings(SettingsState& state, std::uint32_t width, std::uint32_t height,
                               const PersistFn& persist);

}  // namespace tess
