// XKB on the hotkey connection. By default the server repeats a held key as release and
// press pairs, which a listener cannot tell from the user pressing it again; XKB can repeat
// it as presses alone.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

namespace tess::x11 {

// Asks for held keys to repeat as presses alone on this connection. A connection that uses
// XKB no longer receives the core MappingNotify, so XKB's notices of keyboard changes are
// selected in its place. Answers the response type of XKB events, nullopt when the server
// has no XKB (the core notices then still come).
std::optional<std::uint8_t> use_xkb_without_repeat_releases(xcb_connection_t* c);

// True for an XKB notice that keys or modifiers moved, given the answer above.
bool is_xkb_keymap_change(const xcb_generic_event_t& event, std::uint8_t xkb_event);

}  // namespace tess::x11
