// The process-wide state objects other than SettingsState, registered once at setup.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/capture_types.hpp"
#include "core/guarded.hpp"
#include "core/hotkey_table.hpp"

namespace tess::app {

// The current preview image and its cached PNG.
struct PreviewAsset {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::filesystem::path path;
};

// The frozen screen of the running overlay tool.
struct CaptureState : Guarded<std::optional<RawCapture>> {};
struct PreviewState : Guarded<std::optional<PreviewAsset>> {};

// Set once by the tray's Quit; lets the main window's close request through.
struct Quitting {
  std::atomic<bool> value{false};
};

// The shortcuts registered with the hotkey service, each with its action name.
struct HotkeyRegistry : HotkeyTable {};

inline constexpr const char* kCaptureLocked = "Capture is locked";
inline constexpr const char* kPreviewLocked = "Preview is locked";

}  // namespace tess::app
