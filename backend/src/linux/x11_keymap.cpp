/*
 * Reads the server's table of key symbols and answers which key codes carry a given symbol. The
 * table is flat, with per_keycode entries for each code, and keycodes_for turns an index back into
 * a code. read_keymap fills it first and then looks up the Num Lock bit, because that search uses
 * keycodes_for itself.
 */
#include "linux/x11_keymap.hpp"

#include <cstdlib>
#include <memory>

#include "linux/x11_connection.hpp"

namespace tess::x11 {
namespace {

constexpr xcb_keysym_t kNumLock = 0xff7f;

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> own(T* reply) {
  return Reply<T>(reply, &std::free);
}

// The modifier mapping has eight rows of `per` codes, and the row number is the bit. With 4 codes
// a row, a match at index 17 is in row 4 and gives mask 16. A failed request counts as no Num
// Lock.
std::uint16_t num_lock_mask(xcb_connection_t* c, const Keymap& keymap) {
  const auto locks = keymap.keycodes_for(kNumLock);
  if (locks.empty()) return 0;
  auto reply = own(xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
  if (!reply) return 0;
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
  const int per = reply->keycodes_per_modifier;
  for (int modifier = 0; modifier < 8; ++modifier)
    for (int i = 0; i < per; ++i)
      for (auto lock : locks)
        if (codes[modifier * per + i] == lock) return static_cast<std::uint16_t>(1u << modifier);
  return 0;
}

}  // namespace

std::vector<xcb_keycode_t> Keymap::keycodes_for(xcb_keysym_t keysym) const {
  std::vector<xcb_keycode_t> out;
  if (per_keycode == 0) return out;
  for (std::size_t i = 0; i < keysyms.size(); ++i) {
    if (keysyms[i] != keysym) continue;
    // With min_keycode 8 and 7 symbols a code, index 15 gives 8 + 2 = 10. A code's columns are
    // adjacent, so comparing with the last entry is enough to avoid duplicates.
    const auto code = static_cast<xcb_keycode_t>(min_keycode + i / per_keycode);
    if (out.empty() || out.back() != code) out.push_back(code);
  }
  return out;
}

Result<Keymap> read_keymap(xcb_connection_t* c) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  Keymap keymap;
  keymap.min_keycode = setup->min_keycode;
  const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  xcb_generic_error_t* error = nullptr;
  auto reply = own(xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), &error));
  if (!reply) {
    // A missing reply without an error means that the connection broke.
    std::string text = error ? describe_error(*error) : "the X server did not answer";
    std::free(error);
    return fail("the keyboard mapping could not be read: " + text);
  }
  keymap.per_keycode = reply->keysyms_per_keycode;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
  keymap.keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
  keymap.num_lock_mask = num_lock_mask(c, keymap);
  return keymap;
}

}  // namespace tess::x11
