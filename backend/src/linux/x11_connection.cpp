/*
 * Opens and closes an X connection and turns error codes into text. A Connection is handed out
 * only after xcb reports no error on it, and its destructor disconnects. The two describe
 * functions need no connection: one takes the code of a failed link, the other an error the server
 * sent about a single request.
 */
#include "linux/x11_connection.hpp"

#include <cstdlib>
#include <utility>

namespace tess::x11 {

Result<Connection> Connection::open() {
  int screen = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen);
  // xcb_connect returns an object even when it fails, so the error has to be asked for, and the
  // failed object must still be disconnected to free it.
  if (int code = xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return fail(describe_connection_error(code));
  }
  return Connection(c, screen);
}

// The source keeps a null c_, which its destructor skips, so the link is closed once.
Connection::Connection(Connection&& other) noexcept
    : c_(std::exchange(other.c_, nullptr)), screen_number_(other.screen_number_) {}

Connection::~Connection() {
  if (c_) xcb_disconnect(c_);
}

xcb_screen_t* Connection::screen() const {
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
  for (int i = 0; i < screen_number_ && it.rem; ++i) xcb_screen_next(&it);
  return it.data;
}

std::string describe_connection_error(int code) {
  switch (code) {
    case XCB_CONN_ERROR:
      return "the connection to the X server failed or was refused";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
      return "the X server does not support a needed extension";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
      return "out of memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
      return "a request was longer than the X server accepts";
    case XCB_CONN_CLOSED_PARSE_ERR:
      return "the display name could not be parsed (is DISPLAY set?)";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      return "the X server has no screen with the requested number";
    case XCB_CONN_CLOSED_FDPASSING_FAILED:
      return "passing a file descriptor to the X server failed";
    default:
      return "X connection error " + std::to_string(code);
  }
}

std::string describe_error(const xcb_generic_error_t& error) {
  static const char* const names[] = {
      nullptr,       "BadRequest",  "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
      "BadCursor",   "BadFont",     "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
      "BadColormap", "BadGContext", "BadIDChoice", "BadName",     "BadLength", "BadImplementation"};
  std::string text = "X11 error " + std::to_string(error.error_code);
  // Codes above 17 get no name and print as bare numbers; code 10 prints as "X11 error 10
  // (BadAccess)".
  if (error.error_code < std::size(names) && names[error.error_code])
    text += std::string(" (") + names[error.error_code] + ")";
  return text + " in request " + std::to_string(error.major_code) + "." +
         std::to_string(error.minor_code);
}

}  // namespace tess::x11
