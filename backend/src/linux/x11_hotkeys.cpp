/*
 * Turns hotkeys into key grabs on the root window and key events back into handler calls.
 * Registering and unregistering run on the caller's thread, while a listener thread polls the
 * connection and a wake descriptor and passes events to dispatch. Both sides share grabs_,
 * num_lock_ and pressed_ under mutex_, which is also held during handler calls, so a handler must
 * not register or unregister. When the keyboard mapping changes, the listener moves the grabs to
 * the new key codes.
 */
#include "linux/x11_hotkeys.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "linux/hotkeys.hpp"
#include "linux/x11_keymap.hpp"
#include "linux/x11_xkb.hpp"

namespace tess::x11 {
namespace {

constexpr std::uint8_t kBadAccess = 10;

// Alt and Super are taken to be Mod1 and Mod4, whereas the Num Lock bit is looked up in the
// server's mapping.
std::uint16_t x_mask(std::uint32_t modifiers) {
  std::uint16_t mask = 0;
  if (modifiers & kHotkeyShift) mask |= XCB_MOD_MASK_SHIFT;
  if (modifiers & kHotkeyCtrl) mask |= XCB_MOD_MASK_CONTROL;
  if (modifiers & kHotkeyAlt) mask |= XCB_MOD_MASK_1;
  if (modifiers & kHotkeySuper) mask |= XCB_MOD_MASK_4;
  return mask;
}

// Meant for failed grab requests, where BadAccess means that another client holds the same key and
// modifiers.
std::string grab_error(const xcb_generic_error_t& error) {
  if (error.error_code == kBadAccess) return "another program has grabbed this key combination";
  return describe_error(error);
}

}  // namespace

Result<std::unique_ptr<Hotkeys>> Hotkeys::open(HotkeyHandler handler) {
  auto connection = Connection::open();
  if (!connection) return std::move(connection).take_error();
  // A server without XKB still gets its shortcuts, each repeat then acting again.
  const auto xkb_event = use_xkb_without_repeat_releases(connection->get());
  // Nonblocking, so neither the write in wake nor the listener's read can stall.
  const int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) return fail(std::string("eventfd: ") + std::strerror(errno));
  return std::unique_ptr<Hotkeys>(
      new Hotkeys(std::move(*connection), wake_fd, xkb_event, std::move(handler)));
}

Hotkeys::Hotkeys(Connection connection, int wake_fd, std::optional<std::uint8_t> xkb_event,
                 HotkeyHandler handler)
    : connection_(std::move(connection)),
      root_(connection_.screen()->root),
      wake_fd_(wake_fd),
      xkb_event_(xkb_event),
      handler_(std::move(handler)) {
  // Started in the body, once the members that listen uses are initialised.
  listener_ = std::thread([this] { listen(); });
}

Hotkeys::~Hotkeys() {
  // The flag is set before the wake, so the woken listener sees it and leaves its loop. The join
  // comes before the lock, because the listener may need mutex_ to finish its current event.
  stopping_.store(true);
  wake();
  listener_.join();
  {
    std::lock_guard lock(mutex_);
    for (const auto& grab : grabs_) ungrab(grab);
  }
  // Sends the queued ungrabs before the connection member is destroyed.
  xcb_flush(connection_.get());
  ::close(wake_fd_);
}

void Hotkeys::wake() {
  const std::uint64_t one = 1;
  (void)::write(wake_fd_, &one, sizeof one);
}

// A grab matches the modifier state exactly, so each combination of Caps Lock and Num Lock needs
// its own. With Num Lock on bit 16 the masks are 0, 2, 16 and 18; without a Num Lock key only 0
// and 2 remain.
std::vector<std::uint16_t> Hotkeys::lock_variants() const {
  std::vector<std::uint16_t> out{0, XCB_MOD_MASK_LOCK};
  if (num_lock_) {
    out.push_back(num_lock_);
    out.push_back(static_cast<std::uint16_t>(num_lock_ | XCB_MOD_MASK_LOCK));
  }
  return out;
}

// A flush only sends the ungrabs; another client's grab may still reach the server first.
// After a reply to a later request the keys are free for everyone.
bool Hotkeys::round_trip(xcb_connection_t* c) {
  auto* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  std::free(reply);
  return reply != nullptr;
}

// Only queues the requests; the caller must flush or make a round trip. It relies on the codes and
// variants stored at grab time, since the current mapping may differ.
void Hotkeys::ungrab(const Grab& grab) {
  for (auto keycode : grab.keycodes)
    for (auto variant : grab.variants)
      xcb_ungrab_key(connection_.get(), keycode, root_,
                     static_cast<std::uint16_t>(grab.mask | variant));
}

Status Hotkeys::register_hotkey(const Hotkey& hotkey) {
  std::lock_guard lock(mutex_);
  xcb_connection_t* c = connection_.get();
  if (int code = xcb_connection_has_error(c)) return fail(describe_connection_error(code));
  for (const auto& grab : grabs_) {
    if (grab.hotkey == hotkey) {  // our own grab already serves it
      // One entry is kept per registration, so the keys stay grabbed until the last is
      // unregistered. The return must follow at once, as push_back may move the elements this loop
      // walks.
      grabs_.push_back(grab);
      return {};
    }
  }
  auto keymap = read_keymap(c);
  if (!keymap) return std::move(keymap).take_error();
  num_lock_ = keymap->num_lock_mask;
  Grab grab{hotkey, keymap->keycodes_for(hotkey.key), x_mask(hotkey.modifiers), lock_variants()};
  if (grab.keycodes.empty()) return fail("no key of this keyboard types it");

  // All grabs are sent before the first is checked, which saves waiting for the server once per
  // key code and variant.
  std::vector<xcb_void_cookie_t> cookies;
  for (auto keycode : grab.keycodes)
    for (auto variant : grab.variants)
      cookies.push_back(xcb_grab_key_checked(c, 1, root_,
                                             static_cast<std::uint16_t>(grab.mask | variant),
                                             keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  std::string failure;
  // Every cookie is checked and every error freed, but only the first is reported. One refused
  // variant fails the whole registration, or the shortcut would depend on the lock keys.
  for (auto cookie : cookies) {
    if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
      if (failure.empty()) failure = grab_error(*error);
      std::free(error);
    }
  }
  if (!failure.empty()) {
    ungrab(grab);  // the variants that did succeed
    (void)round_trip(c);
  } else {
    grabs_.push_back(std::move(grab));
  }
  wake();  // the checks may have queued events that the listener's poll cannot see
  if (!failure.empty()) return fail(failure);
  return {};
}

Status Hotkeys::unregister_hotkey(const Hotkey& hotkey) {
  std::lock_guard lock(mutex_);
  for (auto it = grabs_.begin(); it != grabs_.end(); ++it) {
    if (!(it->hotkey == hotkey)) continue;
    // Copied before the erase, because ungrab still needs its codes and variants.
    const Grab grab = *it;
    grabs_.erase(it);
    bool still_used = false;
    for (const auto& other : grabs_) still_used = still_used || other.hotkey == hotkey;
    if (!still_used) ungrab(grab);
    if (!round_trip(connection_.get())) return fail("the connection to the X server is lost");
    wake();
    return {};
  }
  return fail("this shortcut is not registered");
}

// A changed keyboard mapping (a layout switch) moves key symbols to other codes: the grabs
// follow them, or the shortcuts would fire on whatever keys now sit at the old codes.
void Hotkeys::follow_mapping() {
  std::lock_guard lock(mutex_);
  xcb_connection_t* c = connection_.get();
  auto keymap = read_keymap(c);
  // When the mapping cannot be read, the old grabs stay as they are.
  if (!keymap) return;
  // The old grabs must go before the loop below overwrites the codes and variants that name them.
  for (const auto& grab : grabs_) ungrab(grab);
  num_lock_ = keymap->num_lock_mask;
  for (auto& grab : grabs_) {
    // A key missing from the new mapping leaves an empty list; the entry stays, so a later mapping
    // can bring the shortcut back.
    grab.keycodes = keymap->keycodes_for(grab.hotkey.key);
    grab.variants = lock_variants();
    for (auto keycode : grab.keycodes)
      for (auto variant : grab.variants)
        xcb_grab_key(c, 1, root_, static_cast<std::uint16_t>(grab.mask | variant), keycode,
                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  }
  pressed_.reset();
  xcb_flush(c);
}

void Hotkeys::dispatch(const xcb_generic_event_t& event) {
  // The top bit only marks events sent by another client, so it is cleared before comparing types.
  const std::uint8_t type = event.response_type & 0x7f;
  if (type == XCB_MAPPING_NOTIFY) {
    const auto& change = reinterpret_cast<const xcb_mapping_notify_event_t&>(event);
    if (change.request != XCB_MAPPING_POINTER) follow_mapping();
    return;
  }
  if (xkb_event_ && is_xkb_keymap_change(event, *xkb_event_)) {
    follow_mapping();
    return;
  }
  if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return;
  const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(event);
  // Locked only here, because follow_mapping above takes the same non-recursive mutex.
  std::lock_guard lock(mutex_);
  if (type == XCB_KEY_RELEASE) {
    // The modifiers may be let go first, so a release is matched by its key alone.
    if (!pressed_ || pressed_->second != key.detail) return;
    const Hotkey hotkey = pressed_->first;
    pressed_.reset();
    handler_(hotkey, HotkeyState::Released);
    return;
  }
  // The server repeats a held key as further presses: the first one acted already.
  if (pressed_ && pressed_->second == key.detail) return;
  // Keeps the eight modifier bits, dropping the mouse buttons, then clears the locks. Ctrl+Shift
  // with Caps Lock and Num Lock on arrives as 0x17 and becomes 0x05, the mask stored in the grab.
  const std::uint16_t state =
      key.state & 0xff & static_cast<std::uint16_t>(~(XCB_MOD_MASK_LOCK | num_lock_));
  for (const auto& grab : grabs_) {
    if (grab.mask != state) continue;
    for (auto keycode : grab.keycodes) {
      if (keycode != key.detail) continue;
      pressed_.emplace(grab.hotkey, keycode);
      handler_(grab.hotkey, HotkeyState::Pressed);
      // Stops at the first match, so a hotkey registered twice still calls the handler once.
      return;
    }
  }
}

void Hotkeys::listen() {
  xcb_connection_t* c = connection_.get();
  pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  while (!stopping_.load()) {
    // The queue is emptied before each poll, since xcb may already have read events off the socket
    // and poll would not report those.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      dispatch(*event);
      std::free(event);
    }
    if (xcb_connection_has_error(c)) return;
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    std::uint64_t count = 0;
    // One read resets the counter to zero, so several wakes merge into one and the next poll can
    // sleep again.
    if (fds[1].revents & POLLIN) (void)::read(wake_fd_, &count, sizeof count);
  }
}

}  // namespace tess::x11

namespace tess::hotkeys {

Result<std::unique_ptr<HotkeyService>> open_service(HotkeyHandler handler) {
  auto service = x11::Hotkeys::open(std::move(handler));
  if (!service) return std::move(service).take_error();
  return std::unique_ptr<HotkeyService>(std::move(*service));
}

}  // namespace tess::hotkeys
