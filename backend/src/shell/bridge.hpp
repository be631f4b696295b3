// nativeBridge in every embedded page: page commands with a promise for the answer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace tess::shell::detail {

class WindowCore;

void install_bridge(WebKitUserContentManager* content, std::weak_ptr<WindowCore> window);
// As the view goes: the web process keeps a content manager's script for as long as it runs
// unless it is taken back, one more copy with every window closed.
void uninstall_bridge(WebKitUserContentManager* content);
// True when the view shows one of the embedded pages.
bool shows_embedded_page(WebKitWebView* view);
bool is_embedded_uri(std::string_view uri);
// Runs the window's held page commands (UI thread), or drops them when the window goes.
void release_held_calls(WindowCore& window);
void drop_held_calls(WindowCore& window);

}  // namespace tess::shell::detail
