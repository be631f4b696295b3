/*
 * Moves a connection onto XKB so that a held key repeats as presses alone, and recognises the
 * notices that replace the core keymap events. Setup announces XKB, selects the notices, then sets
 * the per-client flag; it returns the extension's first event code, which the caller passes to the
 * second function along with each event to test.
 */
#include "linux/x11_xkb.hpp"

#include <cstdlib>

// The XKB header names a member "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace tess::x11 {

std::optional<std::uint8_t> use_xkb_without_repeat_releases(xcb_connection_t* c) {
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xkb_id);
  if (!extension || !extension->present) return std::nullopt;
  // Every other XKB request is refused until the extension's use is announced.
  auto* version = xcb_xkb_use_extension_reply(
      c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
  const bool usable = version && version->supported;
  std::free(version);
  if (!usable) return std::nullopt;

  constexpr std::uint16_t kNotices =
      XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
  constexpr std::uint16_t kParts =
      XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
  xcb_xkb_select_events(c, XCB_XKB_ID_USE_CORE_KBD, kNotices, 0, kNotices, kParts, kParts, nullptr);
  constexpr std::uint32_t kFlag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
  // Waiting for this reply also means the server has handled the unchecked selection sent before
  // it.
  std::free(xcb_xkb_per_client_flags_reply(
      c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, kFlag, kFlag, 0, 0, 0), nullptr));
  return extension->first_event;
}

bool is_xkb_keymap_change(const xcb_generic_event_t& event, std::uint8_t xkb_event) {
  // The top bit only marks an event sent by another client, so it is masked off.
  if ((event.response_type & 0x7f) != xkb_event) return false;
  // XKB events share one response code and keep their kind in the same byte, so this layout reads
  // it for all of them.
  const std::uint8_t kind = reinterpret_cast<const xcb_xkb_map_notify_event_t&>(event).xkbType;
  return kind == XCB_XKB_MAP_NOTIFY || kind == XCB_XKB_NEW_KEYBOARD_NOTIFY;
}

}  // namespace tess::x11
