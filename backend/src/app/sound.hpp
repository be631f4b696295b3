#pragma once

#include <string>

#include "shell/shell.hpp"

namespace tess::app {

// Synthesizes the named capture sound and plays it; returns when the player ends, or after
// the sound's length and a second when it hangs. "off" plays nothing. Blocking: call it from
// the pool, or where the wait is wanted.
void play_capture_sound(shell::App app, const std::string& sound);

}  // namespace tess::app
