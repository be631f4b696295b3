// Window moves and the maximise toggle asked for by a press on a data-drag-region element.
#pragma once

#include <memory>

typedef struct _WebKitWebView WebKitWebView;

namespace tess::shell::detail {

class WindowCore;

// Remembers the last primary press on the view: the page's message arrives after it.
void track_presses(WebKitWebView* view, std::weak_ptr<WindowCore> window);
// UI thread only. Refused for labels without the drag grant.
void drag_window(WindowCore& window, bool toggle_maximized);

}  // namespace tess::shell::detail
