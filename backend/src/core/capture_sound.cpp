/*
 * Synthesizes two short sounds as 16-bit samples and wraps them in a 44-byte WAV header. The
 * samples are made first because the header has to state their size. The shutter carries generator
 * and filter state from one sample to the next, so its samples can't be computed out of order.
 */
#include "core/capture_sound.hpp"

#include <algorithm>
#include <cmath>

namespace tess {
namespace {

constexpr float kRate = 44100.0f;
constexpr float kTwoPi = 6.2831855f;
constexpr std::size_t kPopSamples = 8820;
constexpr std::size_t kShutterSamples = 10584;

std::int16_t to_pcm(float v) {
  v = std::clamp(v, -1.0f, 1.0f);
  // Clamped first, since casting an out-of-range float to an integer is undefined; the lowest
  // result is -32767.
  return static_cast<std::int16_t>(v * 32767.0f);
}

void synth_pop(std::vector<std::int16_t>& out) {
  const float n = static_cast<float>(kPopSamples);
  for (std::size_t i = 0; i < kPopSamples; ++i) {
    const float fi = static_cast<float>(i);
    const float t = fi / kRate;
    const float p = fi / n;
    const float envelope = std::pow(1.0f - p, 2.1f);
    // In radians per second. As it grows while being multiplied by t, the pitch climbs from 520 Hz
    // to about 1100 Hz over the 0.2 s, not just to 810.
    const float freq = ((p * 290.0f) + 520.0f) * kTwoPi;
    out.push_back(to_pcm((std::sin(t * freq) * envelope) * 0.72f));
  }
}

// start is in seconds from the beginning of the sound, f1 and f2 are in Hz.
struct Burst {
  float start, gain, f1, f2;
};

constexpr Burst kBursts[] = {{0.0f, 1.0f, 3150.0f, 143.0f}, {0.112f, 0.78f, 2480.0f, 121.0f}};

// d is the time in seconds since the burst began. e1 fades within a few milliseconds and shapes
// the sharp attack; e2 fades more slowly and carries the low body.
float burst_value(const Burst& b, float d, float low, float noise) {
  const float e1 = std::exp(d * -330.0f);
  const float e2 = std::exp(d * -70.0f);
  const float s1 = std::sin((b.f1 * kTwoPi) * d);
  const float w = b.f2 * kTwoPi;
  const float s2 = std::sin(d * w);
  const float s3 = std::sin((w * 2.31f) * d);
  const float a = (low * e2) * 0.4f;
  const float bb = (e1 * noise) * 0.62f;
  const float c = (e1 * s1) * 0.2f;
  const float dd = (e2 * s2) * 0.34f;
  const float e = (e2 * s3) * 0.16f;
  return (((a + bb) + c) + dd) + e;
}

void synth_shutter(std::vector<std::int16_t>& out) {
  std::uint32_t x = 1511494115u;
  float low = 0.0f;
  for (std::size_t i = 0; i < kShutterSamples; ++i) {
    const float t = static_cast<float>(i) / kRate;
    // Relies on unsigned wrap-around; with the fixed seed the noise is identical on each call.
    x = x * 1664525u + 1013904223u;
    // The upper 16 bits map 0 to -1 and 65535 to 1.
    const float white = static_cast<float>(x >> 16) / 32767.5f + -1.0f;
    // A one-pole low-pass; subtracting its output from the white noise leaves the higher part.
    low = low + (white - low) * 0.19f;
    const float noise = white - low;

    float acc = 0.0f;
    for (const Burst& b : kBursts) {
      const float d = t - b.start;
      if (d < 0.0f) continue;
      acc = acc + burst_value(b, d, low, noise) * b.gain;
    }
    const float u = t + -0.016f;
    // An extra noise tail from 16 ms to 66 ms; the min() ramps it in over about 5 ms so it doesn't
    // start with a jump.
    if (u >= 0.0f && u < 0.05f)
      acc = acc + ((std::exp(u * -46.0f) * std::min(u * 210.0f, 1.0f)) * noise) * 0.34f;
    // tanh bends loud sums smoothly towards 1 where the clamp alone would cut them flat.
    out.push_back(to_pcm(std::tanh(acc * 1.45f)));
  }
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The array's fifth character is the terminating zero, which is left out.
void put_tag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
  out.insert(out.end(), tag, tag + 4);
}

}  // namespace

std::vector<std::int16_t> capture_sound_samples(std::string_view name) {
  std::vector<std::int16_t> out;
  if (name == "off") return out;
  if (name == "pop") {
    out.reserve(kPopSamples);
    synth_pop(out);
  } else {
    out.reserve(kShutterSamples);
    synth_shutter(out);
  }
  return out;
}

std::vector<std::uint8_t> capture_sound_wav(std::string_view name) {
  const std::vector<std::int16_t> samples = capture_sound_samples(name);
  std::vector<std::uint8_t> out;
  if (samples.empty()) return out;
  const auto data_size = static_cast<std::uint32_t>(samples.size() * 2);
  out.reserve(44 + data_size);
  put_tag(out, "RIFF");
  // Counts what follows this field: 17676 for the pop's 17640 data bytes.
  put_u32(out, 36 + data_size);
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, 1);  // mono
  put_u32(out, 44100);
  // Bytes per second: 44100 samples of 2 bytes.
  put_u32(out, 88200);
  put_u16(out, 2);
  put_u16(out, 16);
  put_tag(out, "data");
  put_u32(out, data_size);
  for (std::int16_t s : samples) put_u16(out, static_cast<std::uint16_t>(s));
  return out;
}

}  // namespace tess
