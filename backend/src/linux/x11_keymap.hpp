// The X server's keyboard mapping, read once per call: which key codes type a key symbol,
// and which modifier bit Num Lock sits on.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

#include "core/result.hpp"

namespace tess::x11 {

struct Keymap {
  xcb_keycode_t min_keycode = 0;
  std::uint8_t per_keycode = 0;
  std::vector<xcb_keysym_t> keysyms;  // per_keycode symbols for each code from min_keycode
  std::uint16_t num_lock_mask = 0;    // 0 when no key is Num Lock

  // Every code with `keysym` in one of its columns, in code order.
  std::vector<xcb_keycode_t> keycodes_for(xcb_keysym_t keysym) const;
};

Result<Keymap> read_keymap(xcb_connection_t* c);

}  // namespace tess::x11
