// Test builds only: page commands reachable over the session bus, so that process-level
// tests can call what no page gesture reaches. Pages cannot reach it.
#pragma once

#include "shell/shell.hpp"

namespace tess::testhook {

inline constexpr const char* kBusName = "com.quorvel.tessvane.TestHook";
inline constexpr const char* kObjectPath = "/com/quorvel/tessvane/TestHook";
inline constexpr const char* kInterface = "com.quorvel.tessvane.TestHook";

// Serves Invoke(label, command, args JSON) -> answer JSON on its own session-bus connection.
// Call on the UI thread before the event loop runs: the calls are then served on that thread,
// one at a time, like page calls.
void serve(const shell::CommandHandler& handler);

}  // namespace tess::testhook
