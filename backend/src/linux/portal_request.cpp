#include "linux/portal_request.hpp"

#include <unistd.h>

#include <atomic>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace tess::portal {
namespace {

constexpr const char* kBusDaemon = "org.freedesktop.DBus";
constexpr const char* kBusDaemonPath = "/org/freedesktop/DBus";

std::atomic<std::uint32_t> request_counter{0};

std::string message_of(const glib::Error& error) {
  return error ? error->message : "unknown error";
}

// Pushes a fresh main context as this thread's default for the lifetime of the object, so
// that signal subscriptions made meanwhile are dispatched only where we iterate.
class PrivateContext {
 public:
  PrivateContext() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_.get());
  }
  ~PrivateContext() {
    // Drain what is queued so that no callback is left pointing at our stack.
    while (g_main_context_iteration(context_.get(), FALSE)) {
    }
    g_main_context_pop_thread_default(context_.get());
  }
  PrivateContext(const PrivateContext&) = delete;
  PrivateContext& operator=(const PrivateContext&) = delete;
  void iterate() { g_main_context_iteration(context_.get(), TRUE); }

 private:
  glib::Context context_;
};

struct Wait {
  const Texts& texts;
  std::string owner;  // the portal connection that took the request
  bool done = false;
  Outcome outcome;

  void fail(const std::string& text) {
    done = true;
    outcome.kind = Outcome::Kind::Failed;
    outcome.text = text;
  }
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant* parameters, gpointer data) {
  auto* wait = static_cast<Wait*>(data);
  if (wait->done) return;
  wait->done = true;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
    wait->fail(std::string("Unreadable portal response: the answer has type ") +
               g_variant_get_type_string(parameters) + " instead of (ua{sv})");
    return;
  }
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &wait->outcome.code, &results);
  wait->outcome.kind = Outcome::Kind::Answered;
  wait->outcome.results.reset(results);
}

void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, gpointer data) {
  auto* wait = static_cast<Wait*>(data);
  const gchar* new_owner = "";
  g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &new_owner);
  // A portal that restarted, or was replaced, has forgotten the request as well.
  if (wait->done || wait->owner == new_owner) return;
  wait->fail(wait->texts.portal_left);
}

void on_closed(GDBusConnection*, gboolean, GError*, gpointer data) {
  auto* wait = static_cast<Wait*>(data);
  if (!wait->done) wait->fail(wait->texts.bus_closed);
}

Outcome unavailable(std::string text) {
  Outcome outcome;
  outcome.kind = Outcome::Kind::Unavailable;
  outcome.text = std::move(text);
  return outcome;
}

Result<std::string> name_owner(GDBusConnection* bus) {
  GError* raw = nullptr;
  glib::Variant owner(g_dbus_connection_call_sync(
      bus, kBusDaemon, kBusDaemonPath, kBusDaemon, "GetNameOwner", g_variant_new("(s)", kBusName),
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
  glib::Error error(raw);
  if (!owner) return fail(message_of(error));
  const gchar* name = nullptr;
  g_variant_get(owner.get(), "(&s)", &name);
  return std::string(name);
}

// The unique name of the portal's connection, starting the portal if the bus can. Signals
// are matched against it, so no other peer can answer in the portal's place.
Result<std::string> portal_owner(GDBusConnection* bus) {
  if (Result<std::string> owner = name_owner(bus)) return owner;
  // The bus refuses to start a name that has no service file even while it is owned, so
  // starting comes only after the owner was asked for.
  // The bus itself ends a start that fails or outlasts its own limit, so the wait has no
  // limit of ours: xdg-desktop-portal takes its name only once each of its back ends has
  // answered it, and a back end that misses that first call (xdg-desktop-portal-wlr can, as
  // it starts) holds it up for the 25 s of its own timeout; a shorter wait of ours gave up
  // on a portal that was about to answer.
  GError* raw = nullptr;
  glib::Variant started(
      g_dbus_connection_call_sync(bus, kBusDaemon, kBusDaemonPath, kBusDaemon, "StartServiceByName",
                                  g_variant_new("(su)", kBusName, 0u), G_VARIANT_TYPE("(u)"),
                                  G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, &raw));
  glib::Error error(raw);
  if (!started) return fail(message_of(error));
  return name_owner(bus);
}

// Closes the request's own connection when the request ends, whichever way.
struct Closer {
  GDBusConnection* bus;
  ~Closer() { g_dbus_connection_close_sync(bus, nullptr, nullptr); }
};

class Subscriptions {
 public:
  explicit Subscriptions(GDBusConnection* bus) : bus_(bus) {}
  ~Subscriptions() {
    for (guint id : ids_) g_dbus_connection_signal_unsubscribe(bus_, id);
  }
  Subscriptions(const Subscriptions&) = delete;
  Subscriptions& operator=(const Subscriptions&) = delete;
  void add(guint id) { ids_.push_back(id); }

 private:
  GDBusConnection* bus_;
  std::vector<guint> ids_;
};

glib::Object<GDBusConnection> connect(const Texts& texts, std::string& why) {
  GError* raw = nullptr;
  glib::String address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  glib::Error error(raw);
  if (!address) {
    why = texts.no_bus + message_of(error);
    return nullptr;
  }
  // A connection of our own: its signals and its closing concern this request only.
  raw = nullptr;
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  glib::Object<GDBusConnection> bus(
      g_dbus_connection_new_for_address_sync(address.get(), flags, nullptr, nullptr, &raw));
  error.reset(raw);
  if (!bus) why = texts.no_bus + message_of(error);
  return bus;
}

}  // namespace

std::string next_handle_token() {
  std::uint32_t n = request_counter.fetch_add(1);
  return "tessvane_" + std::to_string(::getpid()) + "_" + std::to_string(n);
}

std::string request_path(std::string_view unique_name, std::string_view token) {
  std::string sender(unique_name);
  sender.erase(0, sender.find_first_not_of(':'));
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return "/org/freedesktop/portal/desktop/request/" + sender + "/" + std::string(token);
}

Outcome request(const char* interface, const char* method, const Parameters& parameters,
                const Texts& texts) {
  PrivateContext context;
  std::string why;
  glib::Object<GDBusConnection> bus = connect(texts, why);
  if (!bus) return unavailable(why);
  Closer closer{bus.get()};
  Result<std::string> owner = portal_owner(bus.get());
  if (!owner) return unavailable(texts.no_portal + owner.error());
  const gchar* unique = g_dbus_connection_get_unique_name(bus.get());
  if (!unique) return unavailable("The session bus did not assign a name");

  std::string token = next_handle_token();
  std::string path = request_path(unique, token);
  Wait wait{texts, *owner, false, Outcome{}};
  Subscriptions subscriptions(bus.get());
  // Subscribed before the call: the portal may answer before its reply reaches us.
  subscriptions.add(g_dbus_connection_signal_subscribe(
      bus.get(), owner->c_str(), "org.freedesktop.portal.Request", "Response", path.c_str(),
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, &wait, nullptr));
  subscriptions.add(g_dbus_connection_signal_subscribe(
      bus.get(), kBusDaemon, kBusDaemon, "NameOwnerChanged", kBusDaemonPath, kBusName,
      G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed, &wait, nullptr));
  gulong closed = g_signal_connect(bus.get(), "closed", G_CALLBACK(on_closed), &wait);

  GError* raw = nullptr;
  glib::Variant reply(g_dbus_connection_call_sync(
      bus.get(), owner->c_str(), kObjectPath, interface, method, parameters(token),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &raw));
  glib::Error error(raw);
  if (!reply) {
    g_signal_handler_disconnect(bus.get(), closed);
    return unavailable(texts.refused + message_of(error));
  }
  const gchar* handle = nullptr;
  g_variant_get(reply.get(), "(&o)", &handle);
  if (path != handle) {
    // A portal older than handle tokens answers on a path of its own choosing.
    subscriptions.add(g_dbus_connection_signal_subscribe(
        bus.get(), owner->c_str(), "org.freedesktop.portal.Request", "Response", handle, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_response, &wait, nullptr));
  }
  while (!wait.done) context.iterate();
  g_signal_handler_disconnect(bus.get(), closed);
  return std::move(wait.outcome);
}

}  // namespace tess::portal
