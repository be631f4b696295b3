#include "linux/x11_activate.hpp"

#include <cstdlib>
#include <cstring>

#include "linux/x11_connection.hpp"

namespace tess::x11 {

void activate_window(std::uint32_t window) {
  auto connection = Connection::open();
  if (!connection) return;
  xcb_connection_t* c = connection->get();
  static const char kName[] = "_NET_ACTIVE_WINDOW";
  xcb_generic_error_t* error = nullptr;
  auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), &error);
  std::free(error);
  if (!atom) return;

  xcb_client_message_event_t event;
  std::memset(&event, 0, sizeof event);
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom->atom;
  event.data.data32[0] = 2;  // source: a pager or a direct user action
  std::free(atom);

  static_assert(sizeof event == 32);
  // Checked, so that the server has handled the event before the connection closes: a
  // server that sees the close first may drop requests still queued on the socket.
  xcb_generic_error_t* send_error =
      xcb_request_check(c, xcb_send_event_checked(c, 0, connection->screen()->root,
                                                  XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                                      XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                                                  reinterpret_cast<const char*>(&event)));
  std::free(send_error);
}

}  // namespace tess::x11
