#include "testhook/command_hook.hpp"

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace tess::testhook {
namespace {

constexpr const char* kXml =
    "<node><interface name='com.quorvel.tessvane.TestHook'>"
    "<method name='Invoke'><arg type='s' name='label' direction='in'/>"
    "<arg type='s' name='command' direction='in'/><arg type='s' name='args' direction='in'/>"
    "<arg type='s' name='answer' direction='out'/></method>"
    "<method name='Evaluate'><arg type='s' name='label' direction='in'/>"
    "<arg type='s' name='script' direction='in'/>"
    "<arg type='s' name='answer' direction='out'/></method>"
    "<method name='PageCalls'><arg type='s' name='answer' direction='out'/></method>"
    "<method name='PendingScripts'><arg type='s' name='answer' direction='out'/></method>"
    "<method name='Stall'><arg type='u' name='milliseconds' direction='in'/>"
    "<arg type='s' name='answer' direction='out'/></method>"
    "<method name='ReleaseIdle'><arg type='s' name='answer' direction='out'/></method>"
    "</interface></node>";

constexpr const char* kRejected = "com.quorvel.tessvane.TestHook.Rejected";

// The pages' own calls, as [label, command] pairs in the order they came.
std::mutex page_calls_lock;
nlohmann::json page_calls = nlohmann::json::array();

struct Served {
  shell::App app;
  shell::CommandHandler handler;
};

void invoke(GVariant* parameters, GDBusMethodInvocation* invocation, Served& served) {
  const char* label = nullptr;
  const char* command = nullptr;
  const char* args = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &label, &command, &args);
  // Answered when a page's call would be: a command may hold its answer back.
  shell::answer_call(
      [&] { return served.handler(command, args, label); },
      [invocation](Result<std::string> answer) {
        if (answer) {
          g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", answer->c_str()));
        } else {
          // The page's promise would be rejected with this text.
          g_dbus_method_invocation_return_dbus_error(invocation, kRejected, answer.error().c_str());
        }
      });
}

// The scripts sent and not yet answered, for a test's failure message: a script whose answer
// never comes would hold its caller until the bus call times out.
struct PendingScript {
  shell::Window window;
  std::string script;
  std::chrono::steady_clock::time_point sent;
};
std::map<std::uint64_t, PendingScript> pending_scripts;
std::uint64_t scripts_sent = 0;

std::string pending_scripts_text() {
  nlohmann::json out = nlohmann::json::array();
  const auto now = std::chrono::steady_clock::now();
  for (const auto& [n, p] : pending_scripts)
    out.push_back(
        {{"script", p.script.substr(0, 60)},
         {"label", p.window.label()},
         {"ms", std::chrono::duration_cast<std::chrono::milliseconds>(now - p.sent).count()},
         // Asked without realizing the window.
         {"window", p.window.scale_factor() ? "open" : "closed"}});
  return out.dump();
}

// Answers once the web process has run the script; the invocation is held until then.
void evaluate(GVariant* parameters, GDBusMethodInvocation* invocation, Served& served) {
  const char* label = nullptr;
  const char* script = nullptr;
  g_variant_get(parameters, "(&s&s)", &label, &script);
  auto window = served.app.window(label);
  if (!window) {
    g_dbus_method_invocation_return_dbus_error(invocation, kRejected,
                                               ("No window " + std::string(label)).c_str());
    return;
  }
  const std::uint64_t n = ++scripts_sent;
  pending_scripts.emplace(n, PendingScript{*window, script, std::chrono::steady_clock::now()});
  Status sent = window->eval_json(script, [invocation, n](Result<std::string> answer) {
    pending_scripts.erase(n);
    if (answer) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", answer->c_str()));
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, kRejected, answer.error().c_str());
    }
  });
  if (!sent) {
    pending_scripts.erase(n);
    g_dbus_method_invocation_return_dbus_error(invocation, kRejected, sent.error().c_str());
  }
}

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto& served = *static_cast<Served*>(data);
  const std::string_view name(method);
  if (name == "Invoke") {
    invoke(parameters, invocation, served);
  } else if (name == "Evaluate") {
    evaluate(parameters, invocation, served);
  } else if (name == "Stall") {
    // The UI thread busy for a while, as a slow machine has it.
    guint32 ms = 0;
    g_variant_get(parameters, "(u)", &ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", ""));
  } else if (name == "ReleaseIdle") {
    // What a quiet period without windows gives back, without waiting for it.
    served.app.release_idle_now();
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", ""));
  } else if (name == "PendingScripts") {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(s)", pending_scripts_text().c_str()));
  } else if (name == "PageCalls") {
    std::string calls;
    {
      std::lock_guard lock(page_calls_lock);
      calls = page_calls.dump();
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", calls.c_str()));
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "com.quorvel.tessvane.TestHook.Error",
                                               "unknown method");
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

void serve(shell::App app, const shell::CommandHandler& handler) {
  // Lives for the rest of the run, like the bus connection.
  auto* kept = new Served{std::move(app), handler};
  g_idle_add_full(G_PRIORITY_LOW, register_hook, kept, nullptr);
}

shell::CommandHandler record_page_calls(shell::CommandHandler handler) {
  return [handler = std::move(handler)](std::string_view command, std::string_view args,
                                        std::string_view label) {
    {
      std::lock_guard lock(page_calls_lock);
      page_calls.push_back({std::string(label), std::string(command)});
    }
    return handler(command, args, label);
  };
}

}  // namespace tess::testhook
