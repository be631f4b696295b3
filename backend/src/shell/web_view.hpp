// The web view of a window: its own content manager with the bridge, the navigation lock
// and the drag tracking, related to the views already open. UI thread only.
#pragma once

#include <memory>
#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace tess::shell::detail {

class AppCore;
class WindowCore;

WebKitWebView* make_web_view(AppCore& app, std::weak_ptr<WindowCore> window, WebKitWebView* related,
                             bool transparent);
void load_page(WebKitWebView* view, const std::string& page);

// "web-extensions" beside the executable; test builds also look in the build tree, where the
// test programs live elsewhere. Empty when there is none: the pages then fetch through the
// scheme.
std::string web_extension_dir();

// The context of all views, with the page and file schemes registered on it.
WebKitWebContext* make_web_context(AppCore& app);

// Asks the web processes of `context` to give back what their closed pages left.
void release_web_memory(WebKitWebContext* context);

}  // namespace tess::shell::detail
