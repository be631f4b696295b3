// One X connection for the length of one call, and texts for the protocol client's failures.
#pragma once

#include <xcb/xcb.h>

#include <string>

#include "core/result.hpp"

namespace tess::x11 {

class Connection {
 public:
  // Connects to the display named by DISPLAY.
  static Result<Connection> open();
  Connection(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection& operator=(Connection&&) = delete;
  ~Connection();

  xcb_connection_t* get() const { return c_; }
  int screen_number() const { return screen_number_; }
  // The default screen; the connection has already checked that it exists.
  xcb_screen_t* screen() const;

 private:
  Connection(xcb_connection_t* c, int screen) : c_(c), screen_number_(screen) {}
  xcb_connection_t* c_;
  int screen_number_;
};

std::string describe_connection_error(int code);
std::string describe_error(const xcb_generic_error_t& error);

}  // namespace tess::x11
