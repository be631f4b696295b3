// A page whose web process goes away is loaded again in a new one. WebKit reports only some
// of these ends (a crash, the memory limit); one it asks for itself, such as the network
// process refusing a message from a page that is still starting, only abandons the load, and
// WebKit reloads such a page once its view is visible. Our windows built hidden wait for their
// page, so both would wait for good. UI thread only.
#pragma once

#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace tess::shell::detail {

// Loads `page` into `view` and again whenever its web process has gone, a few times at most.
void load_page_kept(WebKitWebView* view, const std::string& page);

}  // namespace tess::shell::detail
