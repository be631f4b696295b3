// Starting the desktop's programs (a browser through xdg-open, a file manager, audio players,
// gsettings, screenshot programs). The program sets a few variables for itself and its web
// views at start; the programs it starts get the environment as the user started it.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tess::child_process {

// Notes `name` as the user's environment holds it now, before the program changes it for
// itself; a later note of the same name changes nothing. Call while the process has one thread.
void keep_user_value(const char* name);

// The current environment with every noted variable back at the user's value, and left out
// where the user had none: "NAME=value" entries.
std::vector<std::string> user_environment();

// posix_spawnp of argv (found through PATH) with `actions` (may be null) and the user's
// environment. 0, or the error number.
int spawn(pid_t& pid, const std::vector<std::string>& argv,
          const posix_spawn_file_actions_t* actions = nullptr);

// The exit status; empty when a signal ended the child or it could not be waited for.
using ExitStatus = std::optional<int>;

// Waits for the child to end.
ExitStatus wait(pid_t pid);

// Waits until `deadline` at most. Empty when the child still runs then: it is left to end by
// itself and reaped in the background, so that it leaves no zombie.
std::optional<ExitStatus> wait_until(pid_t pid, std::chrono::steady_clock::time_point deadline);

// Reaps the child in the background whenever it ends; nobody looks at its status.
void reap_in_background(pid_t pid);

}  // namespace tess::child_process
