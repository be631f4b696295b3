// How long a WAV image plays, read from its header: what a wait for a player is bounded by.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace tess {

// The playing time of the "data" chunk at the "fmt " chunk's byte rate, rounded up to whole
// milliseconds; zero for bytes that are no RIFF/WAVE image or lack either chunk.
std::chrono::milliseconds wav_length(const std::vector<std::uint8_t>& wav);

}  // namespace tess
