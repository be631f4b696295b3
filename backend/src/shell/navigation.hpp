// Keeps a view on the embedded pages: no other origin, no new windows, no context menu.
#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace tess::shell::detail {

void lock_navigation(WebKitWebView* view);

}  // namespace tess::shell::detail
