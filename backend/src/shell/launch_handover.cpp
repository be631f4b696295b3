#include "shell/launch_handover.hpp"

#include <gio/gio.h>

namespace tess::shell {
namespace {

std::string error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

std::string valid_utf8(const char* text) {
  gchar* valid = g_utf8_make_valid(text, -1);
  std::string out = valid;
  g_free(valid);
  return out;
}

// The bus answers these at once when no process owns the name.
bool names_no_owner(const GError* error) {
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
    return true;
  return false;
}

}  // namespace

Result<HandOver> hand_over_launch(const std::string& bus_name, const std::vector<std::string>& args,
                                  const std::string& working_dir) {
  GError* error = nullptr;
  // A private connection: the shared one would outlive this call for nothing.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  GDBusConnection* connection =
      address ? g_dbus_connection_new_for_address_sync(
                    address,
                    GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                    nullptr, nullptr, &error)
              : nullptr;
  g_free(address);
  if (!connection) return fail("Cannot connect to the session bus: " + error_text(error));
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  // The bus carries only UTF-8. An empty text stands for bytes that are not: like them it
  // names no option, where a repaired text might.
  for (auto& arg : args)
    g_variant_builder_add(&list, "s",
                          g_utf8_validate(arg.data(), arg.size(), nullptr) ? arg.c_str() : "");
  GVariant* reply = g_dbus_connection_call_sync(
      connection, bus_name.c_str(), kSingleInstancePath, kSingleInstanceInterface,
      kSingleInstanceMethod, g_variant_new("(ass)", &list, working_dir.c_str()), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &error);
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  if (reply) {
    g_variant_unref(reply);
    return HandOver::Delivered;
  }
  if (names_no_owner(error)) {
    g_error_free(error);
    return HandOver::NoInstance;
  }
  return fail("The running instance did not take the launch: " + error_text(error));
}

std::vector<std::string> launch_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

std::string launch_directory() {
  gchar* dir = g_get_current_dir();
  std::string out = valid_utf8(dir);
  g_free(dir);
  return out;
}

}  // namespace tess::shell
