// The main and preview window sequences and the page commands that move windows.
// All of them may be called from any thread; the commands run on the UI thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "shell/shell.hpp"

namespace tess::app {

// Asks the window manager to make `window` the active one; one try. False when the window
// is not an X11 window or the request failed.
bool activate(const shell::Window& window);

void show_main_window(shell::App app);
void hide_main_to_tray(shell::App app);
// Runs `change` (show_main_window, hide_main_to_tray, ...) on a pool thread after every change
// posted before it has finished: a hide asked for before a show never lands after it.
void post_main_window(shell::App app, void (*change)(shell::App));
void close_if_open(shell::App app, std::string_view label);
// A workspace readied, hidden, while its preview is still being made: a new one, or the open
// one reloading. Either way its page's commands wait until open_preview shows it.
struct ReadyPreview {
  shell::Window window;
  bool reloaded = false;  // the workspace was open already
};
std::optional<ReadyPreview> ready_preview(shell::App app);
// Gives up a readied workspace whose preview never came: a new one closes; a reloaded one
// has its commands answered (with the preview it showed) and stays as it was, hidden.
void abandon_preview(ReadyPreview& preview);
// Shows the workspace with the current preview: `ready` when given, else the open one
// reloaded, else a new one.
Status open_preview(shell::App app, std::optional<ReadyPreview> ready = std::nullopt);
// A readied workspace shown under a region's overlay (always on top, full screen) while its
// page fetches and draws the stored preview.
class CoveredWorkspace {
 public:
  // Once the preview is stored: shows `ready` and releases its page's commands. A page that
  // draws nothing new (`ask_page`) is asked to say when it has drawn again. Nullopt when it
  // can't be shown; `ready` is then given up.
  static std::optional<CoveredWorkspace> show(ReadyPreview ready, bool ask_page = false);
  // Pool thread: closes `overlay` once the page has drawn its picture (kPaintedLimit at
  // most), so that the screen goes from the one picture straight to the other, and focuses it.
  void take_over(shell::Window overlay);
  // The region was not completed after all: hidden again under the overlay, a new one closed.
  void withdraw();

 private:
  struct Painted;
  CoveredWorkspace(ReadyPreview ready, std::shared_ptr<Painted> painted);
  ReadyPreview ready_;
  std::shared_ptr<Painted> painted_;
};
// How long an overlay waits for a workspace that never says it has drawn: long enough for a
// slow machine to draw a 4K picture (a debug build under load takes over 1.5 s), short enough
// that a page that died leaves the frozen screen soon.
inline constexpr std::chrono::milliseconds kPaintedLimit{4000};

// Page commands.
void reopen_main(shell::App app);
Status close_window(shell::App app, std::string_view label);
Status minimize_main(shell::App app);

inline constexpr const char* kWindowMissing = "Window is missing";
inline constexpr const char* kUnknownWindow = "Unknown window";

}  // namespace tess::app
