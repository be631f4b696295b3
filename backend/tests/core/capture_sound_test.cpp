/*
 * Checks the generated capture sounds against a second computation of the same samples. Small
 * readers pick fields and samples out of the WAV bytes, and the two models rebuild each sound from
 * its formula for an exact comparison. The shutter model can leave out its second burst or its
 * tail, which lets a test find the samples each part affects. A last test has sox read the files,
 * where it is installed.
 */
#include "core/capture_sound.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "harness/harness.hpp"

namespace tess {
namespace {

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The top byte is widened first: as an int, a value of 0x80 or more shifted by 24 would reach
  // the sign bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}
std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::string tag_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::string(b.begin() + at, b.begin() + at + 4);
}
std::int16_t sample_at(const std::vector<std::uint8_t>& b, std::size_t i) {
  // Samples are 2 bytes each and follow the 44-byte header.
  return static_cast<std::int16_t>(u16_at(b, 44 + 2 * i));
}

// A second model of the two sounds, written from the formulas in one straight pass per
// sample, every step a float of its own so that no step is widened or fused.
std::int16_t quantize(float v) {
  // Clamping and then cutting toward zero keeps the range symmetric, -32767 to 32767: -0.5 gives
  // -16383.5 and so -16383. The value -32768 can't occur.
  if (v > 1.0f) v = 1.0f;
  if (v < -1.0f) v = -1.0f;
  return static_cast<std::int16_t>(std::trunc(v * 32767.0f));
}

std::vector<std::int16_t> model_pop() {
  std::vector<std::int16_t> out;
  for (int i = 0; i < 8820; ++i) {
    float t = float(i) / 44100.0f;
    float p = float(i) / 8820.0f;
    float env = powf(1.0f - p, 2.1f);
    // k is an angular frequency that climbs from 520 Hz towards 810 Hz. As it is multiplied by the
    // elapsed time, the pitch at a given moment rises twice as fast, from 520 Hz to nearly 1100 Hz
    // at the end.
    float k = p * 290.0f;
    k = k + 520.0f;
    k = k * 6.2831855f;
    float v = sinf(t * k);
    v = v * env;
    v = v * 0.72f;
    out.push_back(quantize(v));
  }
  return out;
}

struct ShutterSwitches {
  bool burst2 = true, tail = true;
};

std::vector<std::int16_t> model_shutter(ShutterSwitches on = {}) {
  std::vector<std::int16_t> out;
  unsigned x = 1511494115u;
  float low = 0.0f;
  const float starts[2] = {0.0f, 0.112f}, gains[2] = {1.0f, 0.78f};
  const float f1s[2] = {3150.0f, 2480.0f}, f2s[2] = {143.0f, 121.0f};
  for (int i = 0; i < 10584; ++i) {
    float t = float(i) / 44100.0f;
    // The generator and the filter below advance on every sample, whatever the switches say.
    // Leaving out a part therefore doesn't shift the noise of the others, which the window test
    // relies on.
    x = x * 1664525u + 1013904223u;
    float white = float(x >> 16);
    white = white / 32767.5f;
    // The upper 16 bits, 0 to 65535, become -1 to 1: 65535 / 32767.5 - 1 = 1.
    white = white + -1.0f;
    float step = white - low;
    step = step * 0.19f;
    // A one-pole low-pass filter: low follows the white noise by 0.19 of the gap each sample, and
    // what it misses is kept as the high part, noise.
    low = low + step;
    float noise = white - low;
    float acc = 0.0f;
    for (int b = 0; b < 2; ++b) {
      if (b == 1 && !on.burst2) continue;
      // Time since this burst began. The first burst keeps sounding under the second, each with
      // its own pitches and gain.
      float d = t - starts[b];
      if (d < 0.0f) continue;
      float e1 = expf(d * -330.0f), e2 = expf(d * -70.0f);
      float s1 = sinf((f1s[b] * 6.2831855f) * d);
      float w = f2s[b] * 6.2831855f;
      float s2 = sinf(d * w);
      float s3 = sinf((w * 2.31f) * d);
      // The terms are added in a fixed order, since float addition rounds at each step; regrouping
      // them could change a sample by one and break the exact comparison.
      float sum = (low * e2) * 0.4f;
      sum = sum + (e1 * noise) * 0.62f;
      sum = sum + (e1 * s1) * 0.2f;
      sum = sum + (e2 * s2) * 0.34f;
      sum = sum + (e2 * s3) * 0.16f;
      acc = acc + sum * gains[b];
    }
    float u = t + -0.016f;
    if (on.tail && u >= 0.0f && u < 0.05f) {
      // The tail fades in over 1/210 s, about 210 samples, while it already decays.
      float rise = u * 210.0f;
      if (rise > 1.0f) rise = 1.0f;
      float tail = expf(u * -46.0f) * rise;
      tail = tail * noise;
      acc = acc + tail * 0.34f;
    }
    // tanh squeezes the sum of the parts into -1 to 1, so loud moments are rounded off, not
    // clipped.
    out.push_back(quantize(tanhf(acc * 1.45f)));
  }
  return out;
}

std::vector<std::int16_t> samples_of(const std::vector<std::uint8_t>& wav) {
  std::vector<std::int16_t> out;
  for (std::size_t i = 0; 44 + 2 * i < wav.size(); ++i) out.push_back(sample_at(wav, i));
  return out;
}

TEST(CaptureSound, SizesAndHeaderByName) {
  struct Case {
    std::string name;
    std::size_t file_size;
  };
  // Sizes are 44 + 2 bytes a sample: 44 + 2 * 8820 = 17684 and 44 + 2 * 10584 = 21212. Names are
  // case-sensitive, so "Pop" and "OFF" get the shutter.
  const Case cases[] = {{"pop", 17684}, {"shutter", 21212}, {"Pop", 21212},
                        {"OFF", 21212}, {"", 21212},        {"anything", 21212}};
  for (const auto& c : cases) {
    SCOPED_TRACE("name '" + c.name + "'");
    const auto wav = capture_sound_wav(c.name);
    ASSERT_EQ(wav.size(), c.file_size);
    const std::uint32_t data = static_cast<std::uint32_t>(c.file_size - 44);
    EXPECT_EQ(tag_at(wav, 0), "RIFF");
    // The RIFF size leaves out its own tag and size field: file size - 8, the same as 36 + data.
    EXPECT_EQ(u32_at(wav, 4), 36 + data);
    EXPECT_EQ(tag_at(wav, 8), "WAVE");
    EXPECT_EQ(tag_at(wav, 12), "fmt ");
    EXPECT_EQ(u32_at(wav, 16), 16u);
    EXPECT_EQ(u16_at(wav, 20), 1u);
    EXPECT_EQ(u16_at(wav, 22), 1u);
    EXPECT_EQ(u32_at(wav, 24), 44100u);
    EXPECT_EQ(u32_at(wav, 28), 88200u);
    EXPECT_EQ(u16_at(wav, 32), 2u);
    EXPECT_EQ(u16_at(wav, 34), 16u);
    EXPECT_EQ(tag_at(wav, 36), "data");
    EXPECT_EQ(u32_at(wav, 40), data);
  }
  const auto pop = capture_sound_wav("pop");
  EXPECT_EQ(u32_at(pop, 4), 17676u);
  EXPECT_EQ(u32_at(pop, 40), 17640u);
}

TEST(CaptureSound, OffBuildsNothing) {
  // Not even a header is made, so an empty result is what tells silence from a sound.
  EXPECT_TRUE(capture_sound_wav("off").empty());
  EXPECT_TRUE(capture_sound_samples("off").empty());
}

TEST(CaptureSound, PopMatchesTheFormula) {
  const auto got = samples_of(capture_sound_wav("pop"));
  ASSERT_EQ(got.size(), 8820u);
  EXPECT_EQ(got[0], 0);  // the sine starts at 0
  EXPECT_NE(got[1], 0);
  EXPECT_EQ(got, model_pop());
  const auto [lo, hi] = std::minmax_element(got.begin(), got.end());
  // The gain of 0.72 bounds the peak at 23592, with one step allowed for rounding.
  EXPECT_GE(*lo, -std::int16_t(0.72 * 32767) - 1);
  EXPECT_LE(*hi, std::int16_t(0.72 * 32767) + 1);
}

TEST(CaptureSound, ShutterMatchesTheFormula) {
  const auto got = samples_of(capture_sound_wav("shutter"));
  ASSERT_EQ(got.size(), 10584u);
  EXPECT_EQ(got, model_shutter());
  // Every name but "pop" and "off" gives the same shutter.
  EXPECT_EQ(samples_of(capture_sound_wav("SHUTTER")), got);
  EXPECT_GE(*std::min_element(got.begin(), got.end()), -32767);
}

TEST(CaptureSound, ShutterBurstAndTailWindows) {
  // Where the float arithmetic puts the windows: burst 2 from 4940, tail 706..2910.
  int first_burst2 = -1, tail_first = -1, tail_last = -1;
  // Repeats the model's float comparisons to find the edges. By hand, 0.112 * 44100 = 4939.2, so
  // 4940 is the first sample in; the tail runs from 705.6 to 2910.6, so 706 to 2910.
  for (int i = 0; i < 10584; ++i) {
    const float t = float(i) / 44100.0f;
    if (first_burst2 < 0 && t - 0.112f >= 0.0f) first_burst2 = i;
    const float u = t + -0.016f;
    if (u >= 0.0f && u < 0.05f) {
      if (tail_first < 0) tail_first = i;
      tail_last = i;
    }
  }
  EXPECT_EQ(first_burst2, 4940);
  EXPECT_EQ(tail_first, 706);
  EXPECT_EQ(tail_last, 2910);

  // And the product follows those windows: leaving a part out of the model changes
  // exactly the samples inside its window.
  const auto got = samples_of(capture_sound_wav("shutter"));
  const auto no_burst2 = model_shutter({.burst2 = false});
  const auto no_tail = model_shutter({.tail = false});
  // Counts differing samples in [from, to), so the range after the tail starts at 2911.
  auto differ = [&](const std::vector<std::int16_t>& other, int from, int to) {
    int n = 0;
    for (int i = from; i < to; ++i) n += got[i] != other[i];
    return n;
  };
  EXPECT_EQ(differ(no_burst2, 0, 4940), 0);
  EXPECT_NE(got[4940], no_burst2[4940]);
  EXPECT_EQ(differ(no_tail, 0, 706), 0);
  EXPECT_EQ(differ(no_tail, 2911, 10584), 0);
  // Not all 2205 samples have to differ, as a small contribution can vanish when quantized.
  EXPECT_GT(differ(no_tail, 706, 2911), 1000);
}

TEST(CaptureSound, SoxReadsTheFiles) {
  if (!test::has_program("sox")) GTEST_SKIP() << "sox is not installed";
  struct Case {
    std::string name, duration, samples;
  };
  // The durations are samples / 44100: 8820 gives 0.2 s and 10584 gives 0.24 s.
  const Case cases[] = {{"pop", "0.200000", "8820"}, {"shutter", "0.240000", "10584"}};
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto wav = capture_sound_wav(c.name);
    const std::string file = dir / (c.name + ".wav");
    test::write_file(file, std::string(wav.begin(), wav.end()));
    auto info = [&](const char* flag) { return test::run_capture({"sox", "--i", flag, file}); };
    EXPECT_EQ(info("-r"), "44100\n");
    EXPECT_EQ(info("-c"), "1\n");
    EXPECT_EQ(info("-b"), "16\n");
    EXPECT_EQ(info("-e"), "Signed Integer PCM\n");
    EXPECT_EQ(info("-D"), c.duration + "\n");
    EXPECT_EQ(info("-s"), c.samples + "\n");
  }
}

}  // namespace
}  // namespace tess
