// Starting tools: action names from shortcuts and launches, tool names from the tray and pages.
#pragma once

#include <optional>
#include <string>

#include "core/dispatcher.hpp"
#include "core/result.hpp"
#include "shell/shell.hpp"

namespace tess::app {

std::optional<std::string> tool_for_action(const std::string& action);

// Starts what an action name asks for; unknown names do nothing. Any thread, never blocks.
void trigger_action(shell::App app, const std::string& action);

// Hands prepare_tool to the pool; a failure is printed and brings the main window back.
void run_tool_async(shell::App app, const std::string& tool);

// Pool thread only: hide, wait, capture, then the preview ("full") or the overlay.
Status prepare_tool(shell::App app, const std::string& tool);

// The page command: only the five tool names.
Status start_tool(shell::App app, const std::string& mode);

// get_capture, complete_region and the preview and ruler commands.
void register_tool_commands(Dispatcher& d, shell::App app);

inline constexpr const char* kUnknownTool = "Unknown tool";

}  // namespace tess::app
