#include "testhook/command_hook.hpp"

#include <gio/gio.h>

#include <cstdio>
#include <memory>
#include <string>

namespace tess::testhook {
namespace {

constexpr const char* kXml =
    "<node><interface name='com.quorvel.tessvane.TestHook'>"
    "<method name='Invoke'><arg type='s' name='label' direction='in'/>"
    "<arg type='s' name='command' direction='in'/><arg type='s' name='args' direction='in'/>"
    "<arg type='s' name='answer' direction='out'/></method>"
    "</interface></node>";

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  if (std::string_view(method) != "Invoke") {
    g_dbus_method_invocation_return_dbus_error(invocation, "com.quorvel.tessvane.TestHook.Error",
                                               "unknown method");
    return;
  }
  const char* label = nullptr;
  const char* command = nullptr;
  const char* args = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &label, &command, &args);
  auto& handler = *static_cast<shell::CommandHandler*>(data);
  auto answer = handler(command, args, label);
  if (answer) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", answer->c_str()));
  } else {
    // The page's promise would be rejected with this text.
    g_dbus_method_invocation_return_dbus_error(invocation, "com.quorvel.tessvane.TestHook.Rejected",
                                               answer.error().c_str());
  }
}

// Registered once the loop has run the setup routine (a default-priority idle), so a caller
// that finds the name owned never reaches commands before their state exists.
gboolean register_hook(gpointer data) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "Tessvane test hook: %s\n", error->message);
    g_error_free(error);
    return G_SOURCE_REMOVE;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  if (!g_dbus_connection_register_object(bus, kObjectPath, node->interfaces[0], &vtable, data,
                                         nullptr, &error)) {
    std::fprintf(stderr, "Tessvane test hook: %s\n", error->message);
    g_error_free(error);
  }
  g_dbus_node_info_unref(node);
  g_bus_own_name_on_connection(bus, kBusName, G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                               nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

}  // namespace

void serve(const shell::CommandHandler& handler) {
  // Lives for the rest of the run, like the bus connection.
  auto* kept = new shell::CommandHandler(handler);
  g_idle_add_full(G_PRIORITY_LOW, register_hook, kept, nullptr);
}

}  // namespace tess::testhook
