// Plays a short sound through the first external player that works. Blocks until a player
// has ended well or every player has failed, waiting for each one the sound's length and a
// second at most; reports nothing to the caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tess::sound {

// Keeps `wav` as "tessvane-<name>.wav" in `dir` (rewritten only when its size differs)
// and plays that file. Empty bytes do nothing at all. A player still running at its time
// limit is taken as playing: it is left to end by itself and reaped then.
void play(const std::filesystem::path& dir, const std::string& name,
          const std::vector<std::uint8_t>& wav);

}  // namespace tess::sound
