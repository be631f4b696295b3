// The capture sounds, synthesized sample by sample into a WAV image (44100 Hz, mono,
// 16-bit PCM). Every value is computed in 32-bit floats in a fixed order so that each
// sound is the same sequence of samples on every machine.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tess {

// The samples of a sound: "pop" gives 8,820, "off" none, any other name the 10,584 of
// the shutter.
std::vector<std::int16_t> capture_sound_samples(std::string_view name);

// The whole WAV file image of a sound; empty for "off".
std::vector<std::uint8_t> capture_sound_wav(std::string_view name);

}  // namespace tess
