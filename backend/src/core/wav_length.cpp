/*
 * Walks the chunks of a RIFF/WAVE image for the byte rate and the size of the first "data" chunk,
 * then divides. The walk goes on after the data, so a later "fmt " still counts.
 */
#include "core/wav_length.hpp"

#include <cstring>

namespace tess {
namespace {

// Little-endian; the caller must make sure that four bytes exist at `at`.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

bool tag_at(const std::vector<std::uint8_t>& b, std::size_t at, const char* tag) {
  return at + 4 <= b.size() && std::memcmp(b.data() + at, tag, 4) == 0;
}

}  // namespace

std::chrono::milliseconds wav_length(const std::vector<std::uint8_t>& wav) {
  if (!tag_at(wav, 0, "RIFF") || !tag_at(wav, 8, "WAVE")) return {};
  std::uint64_t byte_rate = 0, data = 0;
  bool have_data = false;
  // Chunks follow one another, each padded to an even length.
  for (std::size_t at = 12; at + 8 <= wav.size();) {
    const std::uint64_t size = u32_at(wav, at + 4);
    const std::size_t body = at + 8;
    if (tag_at(wav, at, "fmt ") && size >= 16 && body + 12 <= wav.size())
      byte_rate = u32_at(wav, body + 8);
    if (tag_at(wav, at, "data") && !have_data) {
      data = std::min<std::uint64_t>(size, wav.size() - body);  // a cut file plays what it has
      have_data = true;
    }
    // The pad byte is not part of size: a chunk of 5 bytes advances by 6 past its header.
    at = body + size + (size & 1);
  }
  if (!have_data || byte_rate == 0) return {};
  // Adding byte_rate - 1 rounds up: 1001 bytes at 2000 a second last 500.5 ms and give 501.
  return std::chrono::milliseconds((data * 1000 + byte_rate - 1) / byte_rate);
}

}  // namespace tess
