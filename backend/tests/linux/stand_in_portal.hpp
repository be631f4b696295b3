// A stand-in for the desktop portal's file chooser: a D-Bus service on the test's private
// bus that owns org.freedesktop.portal.Desktop, serves FileChooser.SaveFile and OpenFile with
// their real signatures, records what it was asked and answers with the Response signal on
// the request object, as a user's click in the real dialog would.
#pragma once

#include <gio/gio.h>

#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tess::test {

struct PortalScript {
  enum class Answer {
    Respond,     // Response with `code` and `uris`
    RefuseCall,  // the method call itself fails, as on a portal without a file chooser
    Vanish,      // replies with the handle, then leaves the bus without answering
  };
  Answer answer = Answer::Respond;
  std::uint32_t code = 0;
  std::vector<std::string> uris;
  // The Response goes out before the method reply: a caller that subscribes after its call
  // misses it and waits for ever.
  bool answer_before_reply = false;
  // Another connection first sends a chosen file on the same request path; the real answer
  // follows a little later.
  bool spoof_first = false;
  // Answers on a request path of its own, as portals before handle tokens did.
  bool own_path = false;

  static PortalScript respond(std::uint32_t code, std::vector<std::string> uris = {}) {
    PortalScript script;
    script.code = code;
    script.uris = std::move(uris);
    return script;
  }
  static PortalScript failing(Answer answer) {
    PortalScript script;
    script.answer = answer;
    return script;
  }
  PortalScript before_reply() const {
    PortalScript script = *this;
    script.answer_before_reply = true;
    return script;
  }
  PortalScript on_its_own_path() const {
    PortalScript script = *this;
    script.own_path = true;
    return script;
  }
  PortalScript after_a_spoof() const {
    PortalScript script = *this;
    script.spoof_first = true;
    return script;
  }
};

struct PortalCall {
  std::string method;
  std::string parent_window;
  std::string title;
  GVariant* options = nullptr;  // a{sv}, owned

  std::string text(const char* key) const {
    const char* value = nullptr;
    return g_variant_lookup(options, key, "&s", &value) ? value : "<absent>";
  }
  // A byte-string option with its terminating NUL, or "<absent>".
  std::string bytes(const char* key) const {
    GVariant* value = g_variant_lookup_value(options, key, G_VARIANT_TYPE_BYTESTRING);
    if (!value) return "<absent>";
    gsize size = 0;
    auto* data = static_cast<const char*>(g_variant_get_fixed_array(value, &size, 1));
    std::string out(data, size);
    g_variant_unref(value);
    return out;
  }
  std::string printed(const char* key) const {
    GVariant* value = g_variant_lookup_value(options, key, nullptr);
    if (!value) return "<absent>";
    gchar* text = g_variant_print(value, FALSE);
    std::string out = text;
    g_free(text);
    g_variant_unref(value);
    return out;
  }
};

class StandInPortal {
 public:
  explicit StandInPortal(PortalScript script) : script_(std::move(script)) {
    std::promise<std::string> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] { serve(ready); });
    std::string problem = started.get();
    if (!problem.empty()) {
      thread_.join();
      throw std::runtime_error("stand-in portal: " + problem);
    }
  }
  ~StandInPortal() {
    stop();
    for (PortalCall& call : calls_) g_variant_unref(call.options);
  }
  StandInPortal(const StandInPortal&) = delete;
  StandInPortal& operator=(const StandInPortal&) = delete;

  std::vector<PortalCall> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  static constexpr const char* kXml =
      "<node><interface name='org.freedesktop.portal.FileChooser'>"
      "<method name='OpenFile'><arg type='s' name='parent_window' direction='in'/>"
      "<arg type='s' name='title' direction='in'/><arg type='a{sv}' name='options' direction='in'/>"
      "<arg type='o' name='handle' direction='out'/></method>"
      "<method name='SaveFile'><arg type='s' name='parent_window' direction='in'/>"
      "<arg type='s' name='title' direction='in'/><arg type='a{sv}' name='options' direction='in'/>"
      "<arg type='o' name='handle' direction='out'/></method>"
      "<property name='version' type='u' access='read'/>"
      "</interface></node>";

  static GDBusConnection* connect() {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    return g_dbus_connection_new_for_address_sync(address ? address : "", flags, nullptr, nullptr,
                                                  nullptr);
  }

  void serve(std::promise<std::string>& ready) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    bus_ = connect();
    spoofer_ = connect();
    std::string problem = bus_ && spoofer_ ? register_and_own() : "no bus";
    if (problem.empty()) {
      // Quit is attached only to a loop that is about to run.
      ready.set_value(problem);
      g_main_loop_run(loop_);
    }
    if (bus_) {
      if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    if (spoofer_) {
      g_dbus_connection_close_sync(spoofer_, nullptr, nullptr);
      g_object_unref(spoofer_);
    }
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
    if (!problem.empty()) ready.set_value(problem);
  }

  std::string register_and_own() {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        &StandInPortal::on_call, &StandInPortal::on_get, nullptr, {}};
    if (script_.answer != PortalScript::Answer::RefuseCall) {
      registration_ =
          g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop",
                                            node->interfaces[0], &vtable, this, nullptr, nullptr);
    }
    g_dbus_node_info_unref(node);
    GVariant* owned = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!owned) return "RequestName failed";
    std::uint32_t code = 0;
    g_variant_get(owned, "(u)", &code);
    g_variant_unref(owned);
    return code == 1 ? "" : "the portal name is taken";
  }

  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GError**, gpointer) {
    return g_variant_new_uint32(3);
  }

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self) {
    static_cast<StandInPortal*>(self)->answer(sender, method, parameters, invocation);
  }

  // Where the caller waits: its unique name without ':' and with '_' for '.', then the token.
  static std::string request_path(const std::string& sender, const std::string& token) {
    std::string part = sender.substr(sender.find_first_not_of(':'));
    for (char& c : part) {
      if (c == '.') c = '_';
    }
    return "/org/freedesktop/portal/desktop/request/" + part + "/" + token;
  }

  void answer(const std::string& sender, const char* method, GVariant* parameters,
              GDBusMethodInvocation* invocation) {
    PortalCall call;
    call.method = method;
    const char* parent = nullptr;
    const char* title = nullptr;
    g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &call.options);
    call.parent_window = parent;
    call.title = title;
    const char* token = "";
    g_variant_lookup(call.options, "handle_token", "&s", &token);
    token_path_ = request_path(sender, token);
    std::string path =
        script_.own_path ? "/org/freedesktop/portal/desktop/request/legacy/r7" : token_path_;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(call);
    }
    if (script_.spoof_first) {
      emit(spoofer_, sender, path, 0, {"file:///tmp/spoofed.png"});
      g_dbus_connection_flush_sync(spoofer_, nullptr, nullptr);
    }
    if (script_.answer == PortalScript::Answer::Respond && script_.answer_before_reply) {
      emit(bus_, sender, path, script_.code, script_.uris);
      g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
    if (script_.answer == PortalScript::Answer::Vanish) {
      g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
      GVariant* released = g_dbus_connection_call_sync(
          bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "ReleaseName", g_variant_new("(s)", "org.freedesktop.portal.Desktop"), nullptr,
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (released) g_variant_unref(released);
      return;
    }
    pending_sender_ = sender;
    pending_path_ = path;
    // A user takes a moment: after a spoof the caller has had time to fall for it, and a
    // caller told of a path only in the reply has had time to listen there.
    if (!script_.answer_before_reply) {
      later(script_.spoof_first || script_.own_path ? 300 : 0, &StandInPortal::answer_later);
    }
    // A caller that missed the answer would wait for ever; this ends its wait with an
    // answer that fails the test instead. A sound caller has stopped listening by then.
    later(5000, &StandInPortal::rescue_later);
  }

  void later(guint ms, GSourceFunc what) {
    GSource* source = g_timeout_source_new(ms);
    g_source_set_callback(source, what, this, nullptr);
    g_source_attach(source, context_);
    g_source_unref(source);
  }

  static gboolean answer_later(gpointer data) {
    auto* self = static_cast<StandInPortal*>(data);
    self->emit(self->bus_, self->pending_sender_, self->pending_path_, self->script_.code,
               self->script_.uris);
    return G_SOURCE_REMOVE;
  }

  static gboolean rescue_later(gpointer data) {
    auto* self = static_cast<StandInPortal*>(data);
    for (const std::string& path : {self->pending_path_, self->token_path_}) {
      self->emit(self->bus_, self->pending_sender_, path, 0, {"file:///missed/the/answer"});
    }
    return G_SOURCE_REMOVE;
  }

  static void emit(GDBusConnection* from, const std::string& to, const std::string& path,
                   std::uint32_t code, const std::vector<std::string>& uris) {
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    if (!uris.empty()) {
      GVariantBuilder list;
      g_variant_builder_init(&list, G_VARIANT_TYPE_STRING_ARRAY);
      for (const std::string& uri : uris) g_variant_builder_add(&list, "s", uri.c_str());
      g_variant_builder_add(&results, "{sv}", "uris", g_variant_builder_end(&list));
    }
    g_dbus_connection_emit_signal(from, to.c_str(), path.c_str(), "org.freedesktop.portal.Request",
                                  "Response", g_variant_new("(ua{sv})", code, &results), nullptr);
  }

  void stop() {
    if (loop_) {
      GSource* quit = g_idle_source_new();
      g_source_set_callback(
          quit,
          [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          loop_, nullptr);
      g_source_attach(quit, context_);
      g_source_unref(quit);
    }
    if (thread_.joinable()) thread_.join();
    loop_ = nullptr;
  }

  PortalScript script_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GDBusConnection* spoofer_ = nullptr;
  guint registration_ = 0;
  std::string pending_sender_, pending_path_, token_path_;
  std::mutex mutex_;
  std::vector<PortalCall> calls_;
};

}  // namespace tess::test
