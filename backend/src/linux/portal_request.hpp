// One request to the XDG desktop portal: a method call whose answer comes later as the
// Response signal of an org.freedesktop.portal.Request object.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "linux/glib_ptr.hpp"

namespace tess::portal {

inline constexpr const char* kBusName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kObjectPath = "/org/freedesktop/portal/desktop";

// The portal's response codes.
inline constexpr std::uint32_t kSuccess = 0;
inline constexpr std::uint32_t kCancelled = 1;
inline constexpr std::uint32_t kEndedOtherwise = 2;

struct Outcome {
  enum class Kind {
    Answered,     // code and results hold the Response
    Unavailable,  // no portal, or it refused the call: callers may try something else
    Failed,       // the portal took the request but gave no readable answer
  };
  Kind kind = Kind::Failed;
  std::uint32_t code = 0;
  glib::Variant results;  // a{sv}, set when answered
  std::string text;       // why, when not answered
};

// What the user is told when a request of one kind ends without an answer; the prefixes are
// followed by the D-Bus client's description.
struct Texts {
  std::string no_bus;       // no session bus could be reached
  std::string no_portal;    // the portal is not on the bus and could not be started
  std::string refused;      // the method call failed
  std::string portal_left;  // the portal left the bus, or was replaced, before it answered
  std::string bus_closed;   // our connection closed before the portal answered
};

// "tessvane_<pid>_<n>", n counting the requests of this process from 0.
std::string next_handle_token();
// The path on which the portal answers a request of that token from that connection.
std::string request_path(std::string_view unique_name, std::string_view token);

// Builds the call's parameters around the handle token that must go into its options.
using Parameters = std::function<GVariant*(const std::string& handle_token)>;

// Calls `method` of `interface` on the portal and waits, without a time limit, for its
// Response. Only signals sent by the portal's own connection count, and the wait ends when
// that connection leaves the bus. The wait runs a private main context, so the caller's main
// loop is not re-entered; any thread may call it.
Outcome request(const char* interface, const char* method, const Parameters& parameters,
                const Texts& texts);

}  // namespace tess::portal
