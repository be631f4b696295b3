/*
 * Plays the window manager on a test X server and reads the raw event that activate_window sends
 * to the root window, byte by byte. A second test checks that a missing server causes neither an
 * error nor a long wait.
 */
#include "linux/x11_activate.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "harness/harness.hpp"
#include "linux/x11_test_screen.hpp"

namespace tess::x11 {
namespace {

// The 0 lets the server create the atom if nobody has used the name yet.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  xcb_atom_t a = r->atom;
  free(r);
  return a;
}

TEST(ActivateWindow, SendsNetActiveWindowToRoot) {
  test::XServer x(320, 200);
  test::TestScreen wm;  // plays the window manager
  xcb_connection_t* c = wm.connection();
  // The server gives this mask to one client at a time, so the request is a checked one: a refusal
  // comes back as an error here.
  std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
  auto* e = xcb_request_check(
      c, xcb_change_window_attributes_checked(c, wm.root(), XCB_CW_EVENT_MASK, &mask));
  ASSERT_EQ(e, nullptr) << "another client holds the redirect";

  activate_window(0x00C0FFEE);

  xcb_generic_event_t* event = nullptr;
  ASSERT_TRUE(test::wait_until([&] { return (event = xcb_poll_for_event(c)) != nullptr; }));
  // An event is 32 bytes on the wire. Copying it lets the event be freed before any check can
  // fail.
  std::uint8_t raw[32];
  std::memcpy(raw, event, 32);
  free(event);
  auto u32 = [&](int at) {
    std::uint32_t v;
    std::memcpy(&v, raw + at, 4);
    return v;
  };
  // The server sets the "sent" bit (0x80) on events that came through SendEvent.
  EXPECT_EQ(raw[0], XCB_CLIENT_MESSAGE | 0x80);
  EXPECT_EQ(raw[1], 32);
  EXPECT_EQ(u32(4), 0x00C0FFEEu);
  EXPECT_EQ(u32(8), atom(c, "_NET_ACTIVE_WINDOW"));
  // The source field: 2 marks a pager or similar tool acting for the user. The time and the other
  // data fields stay 0.
  EXPECT_EQ(u32(12), 2u);
  for (int at = 16; at < 32; at += 4) EXPECT_EQ(u32(at), 0u) << "byte " << at;
}

TEST(ActivateWindow, NoServerReturnsQuietly) {
  test::ScopedEnv display("DISPLAY", ":1998");
  auto start = std::chrono::steady_clock::now();
  activate_window(42);
  // A failed connection must not be retried for long.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
}  // namespace tess::x11
