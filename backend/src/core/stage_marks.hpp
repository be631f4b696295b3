// Timestamps of the steps of a tool start, for tests that measure where the time goes.
// Nothing is written unless a test build was asked for them at start; otherwise a mark costs
// one atomic load.
#pragma once

#include <string>
#include <string_view>

namespace tess::stage_marks {

// From now on every mark appends "NAME NANOSECONDS\n" to `path`, the time read from
// CLOCK_MONOTONIC (the clock of std::chrono::steady_clock, so another process can compare).
// Answers false when the file cannot be opened.
bool open(const std::string& path);

void mark(std::string_view name);

}  // namespace tess::stage_marks
