/*
 * Pins a web view to the embedded pages by answering three of its signals. A navigation is checked
 * by its target before it starts, while requests for a new window or a context menu are turned
 * down whatever they ask for.
 */
#include "shell/navigation.hpp"

#include <webkit2/webkit2.h>

#include "shell/bridge.hpp"

namespace tess::shell::detail {
namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    // TRUE tells WebKit that the decision is made; without it the default handling would follow.
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A request without a URI is refused like a foreign one.
    if (!uri || !is_embedded_uri(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  // Embedded targets and response decisions are left to WebKit's default.
  return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  return TRUE;
}

}  // namespace

void lock_navigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace tess::shell::detail
