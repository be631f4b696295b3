#include "linux/portal_screenshot.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include "linux/portal_uri.hpp"

namespace tess::wayland {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
std::atomic<std::uint32_t> request_counter{0};

struct Unref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using Object = std::unique_ptr<T, Unref>;

std::string take_message(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// Signals of this call are dispatched here, not on whatever loop the thread runs.
class PrivateContext {
 public:
  PrivateContext() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
  }
  ~PrivateContext() {
    // Unsubscribing hands the subscription's data back through this context.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  GMainContext* get() const { return context_; }

 private:
  GMainContext* context_;
};

// A connection of its own, so that the bus named by the environment now is the one used.
Result<Object<GDBusConnection>> connect_session_bus() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) return fail("No session bus for the screenshot portal: " + take_message(error));
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* bus =
      g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &error);
  g_free(address);
  if (!bus) return fail("No session bus for the screenshot portal: " + take_message(error));
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  return Object<GDBusConnection>(bus);
}

struct Answer {
  GVariant* body = nullptr;
  bool closed = false;
};

void on_signal(GDBusProxy* proxy, const gchar* sender, const gchar* name, GVariant* body,
               gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  if (answer->body || g_strcmp0(name, "Response") != 0) return;
  // Only the portal itself may answer; anyone on the bus can send us a signal.
  gchar* owner = g_dbus_proxy_get_name_owner(proxy);
  bool from_portal = owner && g_strcmp0(owner, sender) == 0;
  g_free(owner);
  if (from_portal) answer->body = g_variant_ref(body);
}

void on_closed(GDBusConnection*, gboolean, GError*, gpointer data) {
  static_cast<Answer*>(data)->closed = true;
}

std::string sender_part(const char* unique) {
  std::string s(unique);
  s.erase(0, s.find_first_not_of(':'));
  for (char& c : s)
    if (c == '.') c = '_';
  return s;
}

}  // namespace

Result<std::string> portal_screenshot() {
  PrivateContext context;
  auto bus_result = connect_session_bus();
  if (!bus_result) return std::move(bus_result).take_error();
  Object<GDBusConnection> bus = std::move(*bus_result);
  struct Closer {
    GDBusConnection* bus;
    ~Closer() { g_dbus_connection_close_sync(bus, nullptr, nullptr); }
  } closer{bus.get()};

  const char* unique = g_dbus_connection_get_unique_name(bus.get());
  if (!unique || !*unique) return fail("The session bus did not assign a name");
  std::string token =
      "tessvane_" + std::to_string(getpid()) + "_" + std::to_string(request_counter.fetch_add(1));
  std::string request_path =
      "/org/freedesktop/portal/desktop/request/" + sender_part(unique) + "/" + token;

  Answer answer;  // outlives the proxy whose handler fills it
  GError* error = nullptr;
  auto proxy_flags = static_cast<GDBusProxyFlags>(G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES |
                                                  G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START);
  Object<GDBusProxy> request(
      g_dbus_proxy_new_sync(bus.get(), proxy_flags, nullptr, kPortal, request_path.c_str(),
                            "org.freedesktop.portal.Request", nullptr, &error));
  if (!request) return fail(take_message(error));
  // Subscribed before the call: the answer may come before the call's own reply.
  g_signal_connect(request.get(), "g-signal", G_CALLBACK(on_signal), &answer);
  gulong closed_id = g_signal_connect(bus.get(), "closed", G_CALLBACK(on_closed), &answer);
  struct Disconnect {
    GDBusConnection* bus;
    gulong id;
    ~Disconnect() { g_signal_handler_disconnect(bus, id); }
  } disconnect{bus.get(), closed_id};

  Object<GDBusProxy> screenshot(g_dbus_proxy_new_sync(
      bus.get(), G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, nullptr, kPortal,
      "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Screenshot", nullptr, &error));
  if (!screenshot) return fail(take_message(error));

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(FALSE));
  GVariant* reply = g_dbus_proxy_call_sync(screenshot.get(), "Screenshot",
                                           g_variant_new("(sa{sv})", "", &options),
                                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) return fail("The screenshot portal is unavailable: " + take_message(error));
  g_variant_unref(reply);

  while (!answer.body && !answer.closed) g_main_context_iteration(context.get(), TRUE);
  if (!answer.body) return fail("The screenshot portal closed the request");
  std::unique_ptr<GVariant, decltype(&g_variant_unref)> body(answer.body, &g_variant_unref);

  if (!g_variant_is_of_type(body.get(), G_VARIANT_TYPE("(ua{sv})")))
    return fail(std::string("Unreadable portal response: the answer has type ") +
                g_variant_get_type_string(body.get()) + " instead of (ua{sv})");
  guint32 code = 0;
  GVariant* results = nullptr;
  g_variant_get(body.get(), "(u@a{sv})", &code, &results);
  std::unique_ptr<GVariant, decltype(&g_variant_unref)> keep(results, &g_variant_unref);
  if (code != 0) return fail("Screen capture was not permitted");
  GVariant* uri = g_variant_lookup_value(results, "uri", G_VARIANT_TYPE_STRING);
  if (!uri) return fail("The portal returned no screenshot");
  std::string text = g_variant_get_string(uri, nullptr);
  g_variant_unref(uri);
  return path_from_uri(text);
}

}  // namespace tess::wayland
