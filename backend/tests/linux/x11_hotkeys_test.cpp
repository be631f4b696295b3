/*
 * Drives the hotkey service with real key presses from xdotool on a test X server. The service
 * reports from its listener thread to a Seen, which the tests poll, since a press returns before
 * its events have arrived. A full press gives two events, Pressed and then Released, so most waits
 * are for two more than before. Further connections play other clients to show which key grabs the
 * service holds and which it has given up.
 */
#include "linux/x11_hotkeys.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.hpp"
#include "linux/x11_keymap.hpp"

namespace tess::x11 {
namespace {

using test::wait_until;
using namespace std::chrono_literals;

// What the listener thread handed over, in order.
struct Seen {
  // Guards events, which the listener thread appends to while the test's thread reads.
  std::mutex mutex;
  std::vector<std::pair<Hotkey, HotkeyState>> events;

  // The handler keeps a pointer to this object, so a Seen has to outlive the service it is given
  // to.
  HotkeyHandler handler() {
    return [this](const Hotkey& h, HotkeyState s) {
      std::lock_guard lock(mutex);
      events.emplace_back(h, s);
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return events.size();
  }
  // Returns a copy, so a test can walk through the events without holding the lock.
  std::vector<std::pair<Hotkey, HotkeyState>> all() {
    std::lock_guard lock(mutex);
    return events;
  }
};

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; text that does not
// parse marks the test as failed and gives an empty hotkey.
Hotkey hotkey(const char* text) {
  auto h = parse_hotkey(text);
  EXPECT_TRUE(h) << text;
  return h ? *h : Hotkey{};
}

// Presses and releases the whole combination. A failed ASSERT returns from here only, so the test
// then fails later at its wait as well.
void press(const std::string& keys) {
  int status = -1;
  test::run_capture({"xdotool", "key", keys}, &status);
  ASSERT_EQ(status, 0) << "xdotool key " << keys;
}

class X11Hotkeys : public ::testing::Test {
 protected:
  // Declared first, so the server is up before any service opens. Services are locals of the tests
  // and go before the server and seen do.
  test::XServer x{320, 200};
  Seen seen;
  // Gives null when opening fails, which the tests check before they use it.
  std::unique_ptr<Hotkeys> open() {
    auto service = Hotkeys::open(seen.handler());
    EXPECT_TRUE(service) << service.error();
    return service ? std::move(*service) : nullptr;
  }
};

TEST_F(X11Hotkeys, PressAndReleaseReachTheHandlerWithTheRegisteredHotkey) {
  auto service = open();
  ASSERT_TRUE(service);
  const Hotkey region = hotkey("Ctrl+Shift+1"), color = hotkey("Ctrl+Shift+C"),
               f5 = hotkey("Alt+F5");
  // All three are registered before the first press, so each press also shows that the other two
  // stay silent.
  for (const auto& h : {region, color, f5}) ASSERT_TRUE(service->register_hotkey(h));

  const std::pair<const char*, Hotkey> cases[] = {
      {"ctrl+shift+1", region}, {"ctrl+shift+c", color}, {"alt+F5", f5}};
  for (const auto& [keys, want] : cases) {
    const std::size_t before = seen.count();
    press(keys);
    // Waits for at least two events, then the exact count is checked, so an extra event that has
    // already arrived fails the test.
    ASSERT_TRUE(wait_until([&] { return seen.count() >= before + 2; }, 5s)) << keys;
    auto events = seen.all();
    ASSERT_EQ(events.size(), before + 2) << keys;
    EXPECT_EQ(events[before].first, want) << keys;
    EXPECT_EQ(events[before].second, HotkeyState::Pressed) << keys;
    EXPECT_EQ(events[before + 1].first, want) << keys;
    EXPECT_EQ(events[before + 1].second, HotkeyState::Released) << keys;
  }
}

TEST_F(X11Hotkeys, AHeldShortcutIsOnePressAndOneReleaseDespiteAutoRepeat) {
  auto service = open();
  ASSERT_TRUE(service);
  const Hotkey full = hotkey("Ctrl+Shift+4");
  ASSERT_TRUE(service->register_hotkey(full));
  // Auto-repeat is switched on explicitly, or the test could pass merely because the server never
  // repeats.
  int status = -1;
  test::run_capture({"xset", "r", "on"}, &status);
  ASSERT_EQ(status, 0);
  test::run_capture({"xdotool", "keydown", "ctrl+shift+4"}, &status);
  ASSERT_EQ(status, 0);
  // The key is held for as long as a user would; the server repeats it meanwhile.
  std::this_thread::sleep_for(1500ms);
  test::run_capture({"xdotool", "keyup", "ctrl+shift+4"}, &status);
  ASSERT_EQ(status, 0);
  // The release is awaited rather than a count, because a wait for two events could be met by
  // repeats while the key is still down.
  ASSERT_TRUE(wait_until(
      [&] {
        auto events = seen.all();
        return !events.empty() && events.back().second == HotkeyState::Released;
      },
      5s));
  const auto events = seen.all();
  // The repeats during the hold must have been folded away: one press at the start and one release
  // at the end.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], std::make_pair(full, HotkeyState::Pressed));
  EXPECT_EQ(events[1], std::make_pair(full, HotkeyState::Released));
}

// A key grab matches an exact set of modifiers, and a lock that is on counts as one. The hotkey
// therefore works only if the variants with the locks are grabbed too.
TEST_F(X11Hotkeys, WorksWithCapsLockOrNumLockOn) {
  auto service = open();
  ASSERT_TRUE(service);
  const Hotkey region = hotkey("Ctrl+Shift+1");
  ASSERT_TRUE(service->register_hotkey(region));
  for (const char* lock : {"Caps_Lock", "Num_Lock"}) {
    const std::size_t before = seen.count();
    press(lock);
    press("ctrl+shift+1");
    // The second press switches the lock off again, so Num Lock is tested without Caps Lock.
    press(lock);
    ASSERT_TRUE(wait_until([&] { return seen.count() >= before + 2; }, 5s)) << lock;
    EXPECT_EQ(seen.all()[before].first, region) << lock;
  }
}

TEST_F(X11Hotkeys, UnregisteredHotkeyFiresNoMore) {
  auto service = open();
  ASSERT_TRUE(service);
  const Hotkey gone = hotkey("Ctrl+Shift+2"), kept = hotkey("Ctrl+Shift+3");
  ASSERT_TRUE(service->register_hotkey(gone));
  ASSERT_TRUE(service->register_hotkey(kept));
  ASSERT_TRUE(service->unregister_hotkey(gone));
  // The hotkey is no longer registered, so a second removal reports failure.
  EXPECT_FALSE(service->unregister_hotkey(gone));
  press("ctrl+shift+2");
  press("ctrl+shift+3");
  // Events arrive in order: once the later key is seen, the earlier one would have been too.
  ASSERT_TRUE(wait_until([&] { return seen.count() >= 2; }, 5s));
  // Had the removed hotkey fired, its events would come first in this list.
  for (const auto& [h, state] : seen.all()) EXPECT_EQ(h, kept);
}

// Equal registrations are counted: after one of two is removed, the key must still be grabbed and
// fire.
TEST_F(X11Hotkeys, TwoEqualRegistrationsNeedTwoUnregistrations) {
  auto service = open();
  ASSERT_TRUE(service);
  const Hotkey h = hotkey("Ctrl+Shift+4");
  ASSERT_TRUE(service->register_hotkey(h));
  ASSERT_TRUE(service->register_hotkey(h));
  ASSERT_TRUE(service->unregister_hotkey(h));
  press("ctrl+shift+4");
  ASSERT_TRUE(wait_until([&] { return seen.count() >= 2; }, 5s));
  EXPECT_EQ(seen.all()[0].first, h);
}

TEST_F(X11Hotkeys, AKeyAnotherClientGrabbedIsRefusedAndFreedKeysCanBeTaken) {
  auto first = open();
  // Declared before the service that reports to it, so it is destroyed after that service.
  Seen other_seen;
  auto other = Hotkeys::open(other_seen.handler());
  ASSERT_TRUE(first && other);
  const Hotkey h = hotkey("Ctrl+Shift+M");
  ASSERT_TRUE(first->register_hotkey(h));
  // The server lets one client hold a given key and modifier set, so the second service is
  // refused.
  auto refused = (*other)->register_hotkey(h);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "another program has grabbed this key combination");

  ASSERT_TRUE(first->unregister_hotkey(h));
  // This follows the removal directly, so the first service must have given up its grabs by the
  // time unregister_hotkey returns.
  auto taken = (*other)->register_hotkey(h);
  EXPECT_TRUE(taken) << taken.error();
  press("ctrl+shift+m");
  ASSERT_TRUE(wait_until([&] { return other_seen.count() >= 2; }, 5s));
  // The first service saw nothing, neither before nor after the key changed hands.
  EXPECT_EQ(seen.count(), 0u);
}

// A grab of the raw key on a connection of the test's own; true when the server allowed it.
bool raw_grab(xcb_connection_t* c, xcb_keycode_t keycode, std::uint16_t mask) {
  // The grab is on the root window, so it conflicts with another client's grab of the same key and
  // modifiers there.
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  // The checked form waits for the server's answer, so a refusal is known here and not as a later
  // event.
  xcb_generic_error_t* e = xcb_request_check(
      c, xcb_grab_key_checked(c, 1, root, mask, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  std::free(e);
  return e == nullptr;
}

TEST_F(X11Hotkeys, AFailedGrabLeavesNoVariantBehind) {
  // Another client holds only the Caps Lock variant: our grab fails, and must not keep the
  // plain variant that succeeded, or the key would stay taken from everyone.
  auto service = open();
  ASSERT_TRUE(service);
  xcb_connection_t* holder = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(holder), 0);
  auto keymap = read_keymap(holder);
  ASSERT_TRUE(keymap);
  // Letter keysyms equal their ASCII codes, so the plain character finds the key.
  const auto codes = keymap->keycodes_for('r');
  ASSERT_FALSE(codes.empty());
  const std::uint16_t ctrl_shift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
  // The holder takes Ctrl+Shift+Caps Lock only; the plain Ctrl+Shift variant stays free for the
  // service to win first.
  ASSERT_TRUE(raw_grab(holder, codes[0], ctrl_shift | XCB_MOD_MASK_LOCK));

  auto refused = service->register_hotkey(hotkey("Ctrl+Shift+R"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "another program has grabbed this key combination");
  // This grab succeeds only if the service has undone its own.
  EXPECT_TRUE(raw_grab(holder, codes[0], ctrl_shift)) << "the plain variant was left grabbed";
  xcb_disconnect(holder);
}

TEST_F(X11Hotkeys, GrabsFollowAKeyToItsNewCodeWhenTheMappingChanges) {
  auto service = open();
  ASSERT_TRUE(service);
  const Hotkey region = hotkey("Ctrl+Shift+1");
  ASSERT_TRUE(service->register_hotkey(region));
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  auto before = read_keymap(c);
  ASSERT_TRUE(before);
  const auto old_codes = before->keycodes_for('1');
  // There must be just one code for "1", or clearing it below would leave another old code that
  // still types it.
  ASSERT_EQ(old_codes.size(), 1u);
  // "1" moves to a spare code; the old code types nothing any more.
  int status = -1;
  // Code 200 gets "1" unshifted and "!" shifted, like the usual key, so Ctrl+Shift+1 can be typed
  // there.
  test::run_capture({"xmodmap", "-e", "keycode 200 = 1 exclam", "-e",
                     "keycode " + std::to_string(old_codes[0]) + " = NoSymbol"},
                    &status);
  ASSERT_EQ(status, 0);
  auto after = read_keymap(c);
  ASSERT_TRUE(after);
  // Confirms that the server applied the change and that 200 is now the only code for "1".
  ASSERT_EQ(after->keycodes_for('1'), std::vector<xcb_keycode_t>{200});
  press("ctrl+shift+1");
  ASSERT_TRUE(wait_until([&] { return seen.count() >= 2; }, 5s)) << "the grab stayed behind";
  EXPECT_EQ(seen.all()[0].first, region);
  // The old code is no longer ours: another client may grab it.
  EXPECT_TRUE(raw_grab(c, old_codes[0], XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
  xcb_disconnect(c);
}

TEST(X11HotkeysNoServer, OpenFailsWithTheConnectionText) {
  // Nothing is expected to serve this display, so opening must return the connection's error text
  // rather than a service.
  test::ScopedEnv display("DISPLAY", ":1997");
  auto service = Hotkeys::open([](const Hotkey&, HotkeyState) {});
  ASSERT_FALSE(service);
  EXPECT_EQ(service.error(), "the connection to the X server failed or was refused");
}

}  // namespace
}  // namespace tess::x11
