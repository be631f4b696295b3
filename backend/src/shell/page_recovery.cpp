#include "shell/page_recovery.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>

#include "shell/web_view.hpp"

namespace tess::shell::detail {
namespace {

// A page that takes its process down every time is not loaded for ever.
constexpr int kMaxReloads = 3;
constexpr const char* kKey = "tess-kept-page";

struct Kept {
  std::string page;
  bool loading = false;  // a load of ours has started and not yet ended
  int reloads = 0;
};

void start_load(WebKitWebView* view, Kept& kept) {
  kept.loading = true;
  load_page(view, kept.page);
}

void load_again(WebKitWebView* view, Kept& kept, const char* why) {
  if (kept.reloads >= kMaxReloads) return;
  ++kept.reloads;
  std::fprintf(stderr, "Tessvane: the page %s lost its web process (%s); loading it again\n",
               kept.page.c_str(), why);
  start_load(view, kept);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& kept = *static_cast<Kept*>(data);
  if (event == WEBKIT_LOAD_STARTED) kept.loading = true;
  if (event == WEBKIT_LOAD_FINISHED) kept.loading = false;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  static_cast<Kept*>(data)->loading = false;
  return FALSE;
}

// A load that stops without finishing or failing had its process taken away. The end of a
// load that did finish or fail is told in the same dispatch, so it is known by the next idle.
gboolean check_stopped_load(gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  auto* kept = static_cast<Kept*>(g_object_get_data(G_OBJECT(view), kKey));
  if (kept && kept->loading && !webkit_web_view_is_loading(view) &&
      gtk_widget_get_parent(GTK_WIDGET(view)))
    load_again(view, *kept, "load abandoned");
  return G_SOURCE_REMOVE;
}

void on_is_loading(WebKitWebView* view, GParamSpec*, gpointer data) {
  if (static_cast<Kept*>(data)->loading && !webkit_web_view_is_loading(view))
    g_idle_add_full(G_PRIORITY_DEFAULT, check_stopped_load, g_object_ref(view), g_object_unref);
}

gboolean on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                       gpointer data) {
  load_again(view, *static_cast<Kept*>(data),
             reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crashed");
  return FALSE;
}

}  // namespace

void load_page_kept(WebKitWebView* view, const std::string& page) {
  auto* kept = new Kept{page};
  g_object_set_data_full(G_OBJECT(view), kKey, kept,
                         [](gpointer p) { delete static_cast<Kept*>(p); });
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), kept);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), kept);
  g_signal_connect(view, "notify::is-loading", G_CALLBACK(on_is_loading), kept);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), kept);
  start_load(view, *kept);
}

}  // namespace tess::shell::detail
