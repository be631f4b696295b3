// One open window: its GTK window, its web view and what the shell tracks about it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/shell.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;

namespace tess::shell::detail {

class AppCore;

// The last primary press on the web view, for a window move started by the page.
struct DragPress {
  bool held = false;
  unsigned button = 0;
  int root_x = 0;
  int root_y = 0;
  std::uint32_t time = 0;
};

class WindowCore {
 public:
  WindowCore(std::weak_ptr<AppCore> app, WindowOptions options);

  const std::string& label() const { return options.label; }
  bool open() const { return open_.load(); }

  std::function<bool()> close_handler() const;
  void set_close_handler(std::function<bool()> handler);
  std::function<void()> painted_handler() const;
  void set_painted_handler(std::function<void()> handler);

  // UI thread only.
  Status create();  // builds the GTK window and its web view
  void request_close();
  void destroyed();

  const WindowOptions options;
  const std::weak_ptr<AppCore> app;
  std::weak_ptr<WindowCore> self;
  GtkWindow* window = nullptr;  // UI thread only
  WebKitWebView* view = nullptr;
  DragPress press;
  // Page commands held until release (WindowOptions::hold_commands); each entry owns a
  // reference to its message and its reply.
  bool holding_commands = false;
  std::vector<std::pair<JSCValue*, WebKitScriptMessageReply*>> held_calls;
  // The web view is drawn see-through over a backdrop until its page says it has drawn.
  bool view_held_back = false;

 private:
  std::atomic<bool> open_{true};
  mutable std::mutex mutex_;
  std::function<bool()> close_handler_;
  std::function<void()> painted_handler_;
};

}  // namespace tess::shell::detail
