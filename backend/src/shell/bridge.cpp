/*
 * Connects an embedded page's script to native commands, window dragging and paint notices through
 * WebKit's script messages. An invoke message is parked while its window holds commands; otherwise
 * it enters a queue shared by the windows, which runs one command at a time through the
 * application's handler. The answer returns as a string that starts with 1 before JSON or with 0
 * before an error text. A paint note reveals a view that was held back, then reports once the view
 * has drawn. The queue has no lock, so messages must be handled on one thread.
 */
#include "shell/bridge.hpp"

#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/stage_marks.hpp"
#include "shell/app_core.hpp"
#include "shell/bridge_script.hpp"
#include "shell/drag_region.hpp"
#include "shell/window_core.hpp"

namespace tess::shell::detail {
namespace {

using WeakWindow = std::weak_ptr<WindowCore>;

// Answers an empty string when the property is missing or not a string, so callers cannot tell
// these from an empty text.
std::string text_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string out;
  if (value && jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    out = text;
    g_free(text);
  }
  if (value) g_object_unref(value);
  return out;
}

// A JavaScript string needs a context, which is borrowed from the page's message; `value` must
// therefore still be alive when the reply is sent.
void reply_text(WebKitScriptMessageReply* reply, JSCValue* value, const std::string& text) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text.c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
}

// Holds plain pointers without references: whoever stores a Call beyond the current handler must
// take them, as submit() does when it queues one.
struct Call {
  WeakWindow window;
  JSCValue* value;
  WebKitScriptMessageReply* reply;
};

// Commands run one at a time: a command that spins a nested loop (a dialog) holds later ones.
std::deque<Call> waiting;
bool running = false;

// The page's message and reply, kept until a held answer goes out.
struct Reply {
  // Takes references of its own, since a held answer can go out after submit() or WebKit has let
  // go of the message.
  Reply(JSCValue* v, WebKitScriptMessageReply* r) : value(v), reply(r) {
    g_object_ref(value);
    webkit_script_message_reply_ref(reply);
  }
  ~Reply() {
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  JSCValue* value;
  WebKitScriptMessageReply* reply;
};

void run_call(const Call& call) {
  auto window = call.window.lock();
  auto app = window ? window->app.lock() : nullptr;
  // Checked when the call runs, not when it arrives: while it waited, the window may have closed
  // or the view may have moved to another page.
  if (!window || !app || !window->view || !shows_embedded_page(window->view)) {
    webkit_script_message_reply_return_error_message(call.reply, "Not an embedded page");
    return;
  }
  if (!jsc_value_is_object(call.value)) {
    reply_text(call.reply, call.value, "0Malformed command message");
    return;
  }
  std::string command = text_property(call.value, "command");
  std::string args = text_property(call.value, "args");
  // A command sent without arguments, or with some that are not a string, reaches the handler as
  // an empty JSON object.
  if (args.empty()) args = "{}";
  if (!app->handlers.commands) {
    reply_text(call.reply, call.value, "0Command " + command + " not found");
    return;
  }
  auto kept = std::make_shared<Reply>(call.value, call.reply);
  answer_call([&] { return app->handlers.commands(command, args, window->label()); },
              [kept, command](Result<std::string> result) {
                // For example, a result of [1,2] goes out as 1[1,2], and the error "No such file"
                // as 0No such file.
                if (!result) {
                  reply_text(kept->reply, kept->value, "0" + result.error());
                } else if (!nlohmann::json::accept(*result)) {
                  reply_text(kept->reply, kept->value,
                             "0The command " + command + " answered malformed JSON");
                } else {
                  reply_text(kept->reply, kept->value, "1" + *result);
                }
              });
}

// Runs `call` now, or queues it (with its own references) behind the running one.
void submit(const Call& call) {
  // Reached when a running command spins a nested main loop and another message arrives in it.
  if (running) {
    g_object_ref(call.value);
    webkit_script_message_reply_ref(call.reply);
    waiting.push_back(call);
    return;
  }
  running = true;
  run_call(call);
  // Only the outermost submit() drains the queue. If A opens a dialog while B and C arrive, both
  // are queued; once A returns, B runs and then C. A command that holds its answer does not block
  // the next one, as only its call has to return.
  while (!waiting.empty()) {
    Call next = waiting.front();
    waiting.pop_front();
    run_call(next);
    g_object_unref(next.value);
    webkit_script_message_reply_unref(next.reply);
  }
  running = false;
}

gboolean on_invoke(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                   gpointer data) {
  const WeakWindow& weak = *static_cast<WeakWindow*>(data);
  if (auto window = weak.lock(); window && window->holding_commands) {
    // WebKit's own references are only sure to last for this handler, so the parked call takes its
    // own; take_held_calls() drops them.
    g_object_ref(value);
    webkit_script_message_reply_ref(reply);
    window->held_calls.emplace_back(value, reply);
    return TRUE;
  }
  submit(Call{weak, value, reply});
  return TRUE;
}

gboolean on_drag(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply*,
                 gpointer data) {
  auto window = static_cast<WeakWindow*>(data)->lock();
  if (!window || !window->view || !shows_embedded_page(window->view)) return TRUE;
  gchar* text = jsc_value_to_string(value);
  std::string kind = text ? text : "";
  g_free(text);
  // Only the exact text "toggle" passes true; any other message passes false.
  drag_window(*window, kind == "toggle");
  return TRUE;
}

// The view's next draw after the page's note: by then the frame the page drew is on screen,
// or at least with the display server.
struct DrawWait {
  WeakWindow window;
  gulong id = 0;
};

gboolean on_drawn(GtkWidget* view, cairo_t*, gpointer data) {
  auto* wait = static_cast<DrawWait*>(data);
  // Taken before the disconnect, after which `wait` must not be used. Disconnecting makes this a
  // one-shot handler: one paint note gives one report.
  auto window = wait->window.lock();
  g_signal_handler_disconnect(view, wait->id);  // frees `wait`
  if (!window) return FALSE;
  if (auto handler = window->painted_handler()) handler();
  return FALSE;
}

gboolean on_painted(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                    gpointer data) {
  const WeakWindow& weak = *static_cast<WeakWindow*>(data);
  auto window = weak.lock();
  if (!window || !window->view || !shows_embedded_page(window->view)) return TRUE;
  stage_marks::mark("page-painted-note");
  // The opacity is restored before the draw is queued below, so the draw that gets reported
  // already shows the view.
  if (window->view_held_back) {
    window->view_held_back = false;
    gtk_widget_set_opacity(GTK_WIDGET(window->view), 1.0);
  }
  auto* wait = new DrawWait{weak};
  // Connected after the default handler, so it runs once the view has drawn itself. The queued
  // draw makes sure one comes even if nothing else changes on the page.
  wait->id = g_signal_connect_data(
      window->view, "draw", G_CALLBACK(on_drawn), wait,
      [](gpointer p, GClosure*) { delete static_cast<DrawWait*>(p); }, G_CONNECT_AFTER);
  gtk_widget_queue_draw(GTK_WIDGET(window->view));
  return TRUE;
}

void free_weak(gpointer data, GClosure*) {
  delete static_cast<WeakWindow*>(data);
}

}  // namespace

namespace {

// Takes the held calls out first: a call that runs may end the window and drop them.
void take_held_calls(WindowCore& window, bool run) {
  auto held = std::move(window.held_calls);
  window.held_calls.clear();
  for (auto [value, reply] : held) {
    // submit() takes its own references if it has to queue the call, so the held ones can be
    // dropped either way.
    if (run) submit(Call{window.self, value, reply});
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
  }
}

}  // namespace

void release_held_calls(WindowCore& window) {
  // Cleared before the held calls run: a message that arrives from a nested loop meanwhile then
  // goes to the queue instead of being parked again with nothing due to release it.
  window.holding_commands = false;
  take_held_calls(window, true);
}

void drop_held_calls(WindowCore& window) {
  take_held_calls(window, false);
}

bool is_embedded_uri(std::string_view uri) {
  std::string_view origin = kPageOrigin;
  return uri.size() > origin.size() && uri.substr(0, origin.size()) == origin &&
         uri[origin.size()] == '/';
}

bool shows_embedded_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  // The view has no URI until something is loaded, which counts as not embedded.
  return uri && is_embedded_uri(uri);
}

void uninstall_bridge(WebKitUserContentManager* content) {
  webkit_user_content_manager_unregister_script_message_handler(content, "tessInvoke");
  webkit_user_content_manager_unregister_script_message_handler(content, "tessDrag");
  webkit_user_content_manager_remove_all_scripts(content);
}

void install_bridge(WebKitUserContentManager* content, std::weak_ptr<WindowCore> window) {
  // Limits the script to pages under the embedded origin; together with the top-frame setting,
  // other sites and inner frames do not get it.
  const std::string allowed = std::string(kPageOrigin) + "/*";
  const char* allow_list[] = {allowed.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "tessInvoke",
                                                                         nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "tessDrag",
                                                                         nullptr);
  // Each handler owns a heap copy of the weak pointer, which free_weak deletes along with the
  // connection. Being weak, it does not let the content manager keep the window alive.
  g_signal_connect_data(content, "script-message-with-reply-received::tessInvoke",
                        G_CALLBACK(on_invoke), new WeakWindow(window), free_weak, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "tessPainted",
                                                                         nullptr);
  g_signal_connect_data(content, "script-message-with-reply-received::tessDrag",
                        G_CALLBACK(on_drag), new WeakWindow(window), free_weak, GConnectFlags(0));
  g_signal_connect_data(content, "script-message-with-reply-received::tessPainted",
                        G_CALLBACK(on_painted), new WeakWindow(window), free_weak,
                        GConnectFlags(0));
}

}  // namespace tess::shell::detail
