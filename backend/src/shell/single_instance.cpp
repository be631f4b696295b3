/*
 * Owns the application's bus name and receives later launches on a thread with its own GLib
 * context. claim() starts the thread and waits until serve() has connected, registered the object
 * and asked for the name. If the name was won the thread runs its loop and passes each call to the
 * callback; otherwise it ends and claim() joins it. The destructor stops the loop and joins.
 */
#include "shell/single_instance.hpp"

#include <gio/gio.h>

#include <future>

namespace tess::shell {

// Held by both the service and its thread. The callback is set before the thread starts; the
// thread fills in the rest. A registration of 0 means that no object is registered.
struct SingleInstance::Shared {
  Callback callback;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* connection = nullptr;
  guint registration = 0;
};

namespace {

// A connection of our own: the shared one dies with its bus and is never replaced.
GDBusConnection* session_connection(GError** error) {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error);
  if (!address) return nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error);
  g_free(address);
  return connection;
}

constexpr const char* kIntrospection =
    "<node><interface name='org.SingleInstance.DBus'>"
    "<method name='ExecuteCallback'><arg type='as' direction='in'/>"
    "<arg type='s' direction='in'/></method>"
    "</interface></node>";

// Takes over the error and frees it, so the caller must not use it afterwards.
std::string error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// GDBus checks the call against the introspection data before it reaches us, so the
// arguments have the declared types here.
void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* shared = static_cast<SingleInstance::Shared*>(data);
  if (g_strcmp0(method, kSingleInstanceMethod) != 0) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "No method %s", method);
    return;
  }
  GVariant* list = nullptr;
  const gchar* directory = nullptr;
  // "@as" gives a reference of our own to the list, released below; "&s" only borrows the
  // directory from the parameters, hence the copy into a string.
  g_variant_get(parameters, "(@as&s)", &list, &directory);
  std::vector<std::string> args;
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  const gchar* arg = nullptr;
  while (g_variant_iter_next(&iter, "&s", &arg)) args.emplace_back(arg);
  std::string working_dir = directory;
  g_variant_unref(list);
  // Answer first: the later launch must not wait for what the handler does.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // Runs on the service thread: while the callback works, the loop dispatches no further launch.
  if (shared->callback) shared->callback(std::move(args), std::move(working_dir));
}

const GDBusInterfaceVTable kVTable = {on_method, nullptr, nullptr, {}};

// On the service thread: register the object, then ask for the name. Answers true when owned.
Result<bool> serve(SingleInstance::Shared& shared, const std::string& bus_name) {
  GError* error = nullptr;
  shared.connection = session_connection(&error);
  if (!shared.connection) return fail("Cannot connect to the session bus: " + error_text(error));
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // Registered before the name is requested, so that a launch which finds the name owned also
  // finds the object.
  shared.registration =
      g_dbus_connection_register_object(shared.connection, kSingleInstancePath, node->interfaces[0],
                                        &kVTable, &shared, nullptr, &error);
  g_dbus_node_info_unref(node);
  if (!shared.registration)
    return fail("Cannot serve the single-instance object: " + error_text(error));
  GVariant* reply = g_dbus_connection_call_sync(
      shared.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", bus_name.c_str(), 4u /* DO_NOT_QUEUE */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) return fail("Cannot own the bus name " + bus_name + ": " + error_text(error));
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  // With DO_NOT_QUEUE a name held by another process answers 3, which gives false here: no error,
  // just not ours.
  return answer == 1 || answer == 4;  // primary owner, or already the owner
}

}  // namespace

Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(const std::string& bus_name,
                                                              Callback callback) {
  // g_dbus_is_name also accepts unique names such as ":1.5", which the bus hands out itself and
  // nobody can request.
  if (!g_dbus_is_name(bus_name.c_str()) || g_dbus_is_unique_name(bus_name.c_str()))
    return fail("Not a bus name: " + bus_name);
  std::unique_ptr<SingleInstance> service(new SingleInstance);
  service->shared_ = std::make_shared<Shared>();
  service->shared_->callback = std::move(callback);
  // Lives on this stack and is captured by reference: claim() must not return before the thread
  // has set it.
  std::promise<Result<bool>> owned;
  auto answer = owned.get_future();
  auto shared = service->shared_;
  service->thread_ = std::thread([shared, bus_name, &owned] {
    shared->context = g_main_context_new();
    // Must come before serve(): GDBus delivers an object's calls to the context that was the
    // thread's default at registration.
    g_main_context_push_thread_default(shared->context);
    shared->loop = g_main_loop_new(shared->context, FALSE);
    auto result = serve(*shared, bus_name);
    // Read before the result is moved into the promise.
    bool serving = result.ok() && *result;
    owned.set_value(std::move(result));
    // Calls that arrive between winning the name and this line wait in the context until the loop
    // runs.
    if (serving) g_main_loop_run(shared->loop);
    if (shared->registration)
      g_dbus_connection_unregister_object(shared->connection, shared->registration);
    g_main_context_pop_thread_default(shared->context);
  });
  auto result = answer.get();
  if (!result || !*result) {
    // The thread runs no loop in these cases and ends by itself. An error is passed on; a name
    // owned elsewhere becomes a null service.
    service->thread_.join();
    if (!result) return std::move(result).take_error();
    return std::unique_ptr<SingleInstance>();
  }
  return service;
}

// Waits for a callback in progress. It must not run on the service thread itself, which cannot
// join itself.
SingleInstance::~SingleInstance() {
  if (shared_ && shared_->loop) g_main_loop_quit(shared_->loop);
  if (thread_.joinable()) thread_.join();
}

}  // namespace tess::shell
