// Test builds only: page commands and page scripts reachable over the session bus, so that
// process-level tests can call what no page gesture reaches and read what a page measured.
// Pages cannot reach it.
#pragma once

#include "shell/shell.hpp"

namespace tess::testhook {

inline constexpr const char* kBusName = "com.quorvel.tessvane.TestHook";
inline constexpr const char* kObjectPath = "/com/quorvel/tessvane/TestHook";
inline constexpr const char* kInterface = "com.quorvel.tessvane.TestHook";

// Serves on its own session-bus connection:
//   Invoke(label, command, args JSON) -> answer JSON, as if the page of `label` had called it;
//   Evaluate(label, script) -> the script's completion value as JSON, run in that page;
//   PageCalls() -> [[label, command], ...]: the commands the pages themselves called so far,
//   in order (calls through Invoke are not among them);
//   PendingScripts() -> [{script, label, ms, window}, ...]: scripts sent through Evaluate and not
//   yet answered, how long ago, and whether their window is still open.
// Call on the UI thread before the event loop runs: the calls are then served on that thread,
// one at a time, like page calls.
void serve(shell::App app, const shell::CommandHandler& handler);

// Wraps the handler that the pages' calls reach so that PageCalls can answer them.
shell::CommandHandler record_page_calls(shell::CommandHandler handler);

}  // namespace tess::testhook
