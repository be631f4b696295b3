#include "app/sound.hpp"

#include "core/cache_paths.hpp"
#include "core/capture_sound.hpp"
#include "linux/sound.hpp"

namespace tess::app {

void play_capture_sound(shell::App, const std::string& sound) {
  if (sound == "off") return;
  // Names other than "pop" play the shutter, but the file keeps the name as stored.
  sound::play(sounds_dir(cache_dir()), sound, capture_sound_wav(sound));
}

}  // namespace tess::app
