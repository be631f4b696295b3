// The floating pixel ruler and its settings card.
#pragma once

#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "core/settings.hpp"
#include "shell/shell.hpp"

namespace tess::app {

// Pool thread: open the ruler with the stored size, or raise it.
Status open_ruler_window(shell::App app);
// Pool thread: open or move the card next to a click at (x, y) CSS pixels in the ruler.
Status open_ruler_settings_window(shell::App app, double x, double y);

// Commands (UI thread).
void show_ruler(shell::App app);
void show_ruler_settings(shell::App app, double x, double y);
Result<Settings> resize_ruler(shell::App app, bool horizontal, std::uint32_t length,
                              std::uint32_t thickness, double ppi, const std::string& top_unit,
                              const std::string& bottom_unit);

// open_ruler_window with its failure written to stderr.
void open_ruler_task(shell::App app);

}  // namespace tess::app
