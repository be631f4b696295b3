// A second X client that tells whether the program holds a key combination: the server
// refuses a grab that another client holds.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "linux/hotkeys.hpp"

namespace tess::test {

inline std::unique_ptr<HotkeyService> hotkey_client() {
  auto service = hotkeys::open_service([](const Hotkey&, HotkeyState) {});
  EXPECT_TRUE(service) << service.error();
  return service ? std::move(*service) : nullptr;
}

// True while some other client holds `text`.
inline bool held_elsewhere(HotkeyService& probe, const char* text) {
  const Hotkey h = *parse_hotkey(text);
  if (probe.register_hotkey(h)) {
    (void)probe.unregister_hotkey(h);
    return false;
  }
  return true;
}

}  // namespace tess::test
