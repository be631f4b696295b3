// Global shortcuts on X11: a passive key grab on the root window for each hotkey, with the
// Caps Lock and Num Lock variants, on a connection of its own whose listener thread hands
// presses and releases to the handler. A held key is one press and one release.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "core/hotkey_table.hpp"
#include "linux/x11_connection.hpp"

namespace tess::x11 {

class Hotkeys final : public HotkeyService {
 public:
  static Result<std::unique_ptr<Hotkeys>> open(HotkeyHandler handler);
  ~Hotkeys() override;
  Hotkeys(const Hotkeys&) = delete;
  Hotkeys& operator=(const Hotkeys&) = delete;

  // Both take the lock that the listener holds while it calls the handler.
  Status register_hotkey(const Hotkey& hotkey) override;
  Status unregister_hotkey(const Hotkey& hotkey) override;

 private:
  struct Grab {
    Hotkey hotkey;
    std::vector<xcb_keycode_t> keycodes;
    std::uint16_t mask = 0;               // X modifier mask without the lock modifiers
    std::vector<std::uint16_t> variants;  // lock masks grabbed beside it, kept for the ungrab
  };

  Hotkeys(Connection connection, int wake_fd, std::optional<std::uint8_t> xkb_event,
          HotkeyHandler handler);
  void listen();
  void dispatch(const xcb_generic_event_t& event);
  void follow_mapping();
  void wake();
  std::vector<std::uint16_t> lock_variants() const;
  void ungrab(const Grab& grab);
  static bool round_trip(xcb_connection_t* c);

  Connection connection_;
  xcb_window_t root_;
  int wake_fd_;
  std::optional<std::uint8_t> xkb_event_;  // response type of XKB's notices, when it is used
  HotkeyHandler handler_;
  std::mutex mutex_;
  std::vector<Grab> grabs_;
  std::uint16_t num_lock_ = 0;
  std::optional<std::pair<Hotkey, xcb_keycode_t>> pressed_;  // until its key is let go
  std::atomic<bool> stopping_{false};
  std::thread listener_;
};

}  // namespace tess::x11
