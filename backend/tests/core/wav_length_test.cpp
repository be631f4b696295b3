#include "core/wav_length.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/capture_sound.hpp"

namespace tess {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

void put(Bytes& b, const std::string& tag, std::uint32_t size) {
  b.insert(b.end(), tag.begin(), tag.end());
  for (int k = 0; k < 4; ++k) b.push_back(std::uint8_t(size >> (8 * k)));
}

// A RIFF/WAVE image of `chunks` in order: "fmt " at `rate` bytes a second, "data" of `data`
// bytes, anything else as a chunk of 3 bytes (padded to even).
Bytes wav(const std::string& chunks, std::uint32_t rate, std::uint32_t data) {
  Bytes b;
  put(b, "RIFF", 0);
  b.insert(b.end(), {'W', 'A', 'V', 'E'});
  for (char c : chunks) {
    if (c == 'f') {
      put(b, "fmt ", 16);
      Bytes body(16, 0);
      for (int k = 0; k < 4; ++k) body[8 + k] = std::uint8_t(rate >> (8 * k));
      b.insert(b.end(), body.begin(), body.end());
    } else if (c == 'd') {
      put(b, "data", data);
      b.resize(b.size() + data, 0);
    } else {
      put(b, "LIST", 3);
      b.resize(b.size() + 4, 0);
    }
  }
  return b;
}

TEST(WavLength, FromTheHeader) {
  Bytes cut = wav("fd", 88200, 88200);
  cut.resize(cut.size() - 44100);  // a cut file plays what it holds
  Bytes not_wave = wav("fd", 88200, 88200);
  not_wave[8] = 'X';
  Bytes huge = wav("f", 88200, 0);  // a chunk claiming more than the file: the walk ends there
  put(huge, "LIST", 0xfffffff0u);
  put(huge, "data", 4);
  huge.resize(huge.size() + 4, 0);
  struct Case {
    const char* what;
    Bytes bytes;
    std::chrono::milliseconds want;
  };
  const Case cases[] = {
      {"shutter", capture_sound_wav("shutter"), 240ms},  // 10,584 samples at 44100 Hz
      {"pop", capture_sound_wav("pop"), 200ms},
      {"off", capture_sound_wav("off"), 0ms},
      {"one second", wav("fd", 88200, 88200), 1000ms},
      {"rounded up", wav("fd", 1000, 1), 1ms},
      {"odd chunk before fmt", wav("xfd", 88200, 44100), 500ms},
      {"fmt after data", wav("df", 88200, 44100), 500ms},
      {"cut data", cut, 500ms},
      {"no data", wav("f", 88200, 0), 0ms},
      {"no fmt", wav("d", 0, 100), 0ms},
      {"zero rate", wav("fd", 0, 100), 0ms},
      {"not WAVE", not_wave, 0ms},
      {"too short", Bytes{'R', 'I', 'F', 'F', 1, 2, 3, 4}, 0ms},
      {"huge chunk size", huge, 0ms},
  };
  for (const auto& c : cases) EXPECT_EQ(wav_length(c.bytes), c.want) << c.what;
}

}  // namespace
}  // namespace tess
