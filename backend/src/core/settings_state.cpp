/*
 * Gives access to the live Settings through its lock and answers copies, which callers can use
 * after the lock is released.
 */
#include "core/settings_state.hpp"

namespace tess {

Result<Settings> read_settings(SettingsState& state) {
  auto lock = state.lock();
  if (!lock) return fail(kSettingsLocked);
  return Settings(**lock);
}

Result<Settings> change_settings(SettingsState& state, const std::function<void(Settings&)>& change,
                                 const PersistFn& persist) {
  // Held until the return, so both callbacks run under it and files are written in the order of
  // the changes.
  auto lock = state.lock();
  if (!lock) return fail(kSettingsTemporarilyLocked);
  change(**lock);
  if (Status written = persist(**lock); !written) return std::move(written).take_error();
  return Settings(**lock);
}

Result<Settings> with_settings(SettingsState& state, std::uint32_t width, std::uint32_t height,
                               const PersistFn& persist) {
  return change_settings(
      state,
      [&](Settings& s) {
        s.selection_width = width;
        s.selection_height = height;
      },
      persist);
}

}  // namespace tess
