// The main and preview window sequences and the page commands that move windows.
// All of them may be called from any thread; the commands run on the UI thread.
#pragma once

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
void close_if_open(shell::App app, std::string_view label);
// A hidden workspace whose page loads while its capture is still being made, its commands held
// until open_preview shows it; nullopt when the workspace is open already (it is reloaded).
std::optional<shell::Window> prebuild_preview(shell::App app);
// Shows the workspace with the current preview: `prebuilt` when given, else the open one
// reloaded, else a new one.
Status open_preview(shell::App app, std::optional<shell::Window> prebuilt = std::nullopt);

// Page commands.
void reopen_main(shell::App app);
Status close_window(shell::App app, std::string_view label);
Status minimize_main(shell::App app);

inline constexpr const char* kWindowMissing = "Window is missing";
inline constexpr const char* kUnknownWindow = "Unknown window";

}  // namespace tess::app
