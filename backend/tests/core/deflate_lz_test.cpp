/*
 * Checks a Deflate encoder that finds repeats, through round trips, size bounds and a caller-given
 * output limit. The helpers generate input from fixed seeds, and append() runs the encoder in a
 * buffer of a chosen capacity, adding the result to a stream. The tests decode such streams with
 * inflate_raw, bound the compressed sizes, or shrink the capacity to see when the encoder refuses.
 */
#include "core/deflate_lz.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "raw_inflate.hpp"

namespace tess::png {
namespace {

// Appends one block; the buffer is exactly `capacity` long, so that a sanitizer build catches
// any store beyond it.
bool append(std::vector<std::uint8_t>& stream, const std::string& data, bool last,
            std::size_t capacity) {
  std::vector<std::uint8_t> out(capacity);
  auto n = deflate_lz(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), last,
                      out.data(), out.size());
  // On a refusal the stream keeps its earlier blocks unchanged, and the caller sees false.
  if (!n) return false;
  EXPECT_LE(*n, capacity);
  stream.insert(stream.end(), out.begin(), out.begin() + std::ptrdiff_t(*n));
  return true;
}

// Room for data that does not compress: 65536 bytes get 65536 + 8192 + 1024 = 74752, and empty
// input still gets 1024.
std::size_t roomy(const std::string& data) {
  return data.size() + data.size() / 8 + 1024;
}

// The same seed gives the same bytes, so inputs meant to share nothing must use different seeds.
std::string noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Filtered UI rows: zero runs, a few repeating pixel patterns, sparse marks.
std::string ui_rows(std::size_t n) {
  // Works in pixels of four bytes. Within each 12000 bytes, the stretch from 4000 to 7999 gets
  // three equal bytes from -2 to 2 per pixel, the fourth staying zero. About one pixel in 97 gets
  // a random first byte, and a tail shorter than a pixel stays zero.
  std::mt19937 rng(5);
  std::string s(n, '\0');
  for (std::size_t i = 0; i + 4 <= n; i += 4) {
    int d = int(rng() % 5) - 2;
    if ((i / 4000) % 3 == 1) s[i] = s[i + 1] = s[i + 2] = static_cast<char>(d);
    if (rng() % 97 == 0) s[i] = static_cast<char>(rng());
  }
  return s;
}

TEST(DeflateLz, BlocksInflateAndChainIntoOneStream) {
  std::string chunk = noise(1000, 2);
  // The second chunk starts at 1000 + 31768 = 32768, the longest distance Deflate can express. In
  // the next string it starts at 32769, so a match taken there would decode wrongly.
  std::string far = chunk + noise(32768 - 1000, 3) + chunk;      // repeat at distance 32768
  std::string too_far = chunk + noise(32769 - 1000, 4) + chunk;  // one byte beyond the window
  const struct {
    const char* what;
    std::vector<std::string> parts;
  } cases[] = {
      {"empty", {""}},
      {"shorter than a match", {"a", "ab", "abc"}},
      {"one repeated byte, runs beyond 258", {std::string(100000, '\0')}},
      {"a repeated pixel", {[] {
         std::string s;
         for (int i = 0; i < 5000; ++i) s += "\x01\x02\x03";
         return s;
       }()}},
      {"noise", {noise(70000, 1)}},
      {"filtered UI rows in three blocks", {ui_rows(65536), ui_rows(7681), ui_rows(30001)}},
      {"a match at the window's far end", {far}},
      {"a repeat just beyond the window", {too_far}},
      {"a match that ends at the last byte", {chunk + chunk}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> stream;
    std::string joined;
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      ASSERT_TRUE(append(stream, c.parts[i], i + 1 == c.parts.size(), roomy(c.parts[i]))) << c.what;
      joined += c.parts[i];
    }
    EXPECT_TRUE(inflate_raw(stream, joined.size()) == joined) << c.what;
  }
}

TEST(DeflateLz, CompressesRepeatsAndKeepsNoiseNearItsSize) {
  std::vector<std::uint8_t> zeros, ui, random;
  ASSERT_TRUE(append(zeros, std::string(65536, '\0'), true, 70000));
  EXPECT_LT(zeros.size(), 400u);  // 254 matches of 258 bytes at a bit or two each
  std::string rows = ui_rows(65536);
  ASSERT_TRUE(append(ui, rows, true, roomy(rows)));
  EXPECT_LT(ui.size(), rows.size() / 4);
  std::string n = noise(65536, 8);
  ASSERT_TRUE(append(random, n, true, roomy(n)));
  // The bound is 65536 + 1310 = 66846 bytes, far below the room given, so the test measures the
  // encoder and not the buffer.
  EXPECT_LT(random.size(), n.size() + n.size() / 50);
}

// A block that would not fit answers nothing; one that fits never writes beyond the room.
TEST(DeflateLz, RefusesTooLittleRoom) {
  for (const std::string& data : {noise(5000, 6), ui_rows(20000)})
    for (bool last : {false, true}) {
      std::vector<std::uint8_t> full;
      // The run with ample room gives the true block size, from which the tight capacities are
      // derived.
      ASSERT_TRUE(append(full, data, last, roomy(data)));
      std::vector<std::uint8_t> ignored;
      EXPECT_FALSE(append(ignored, data, last, full.size() / 2)) << data.size();
      bool fitted = false;
      // The encoder may ask for somewhat more room than it finally uses, so capacities grow a byte
      // at a time until one fits, up to 16 bytes extra.
      for (std::size_t room = full.size(); room <= full.size() + 16 && !fitted; ++room) {
        std::vector<std::uint8_t> tight;
        fitted = append(tight, data, last, room);
        if (fitted) {
          // The room decides whether a block is made, not what it contains.
          EXPECT_TRUE(tight == full);
        }
      }
      EXPECT_TRUE(fitted) << "needs more than 16 bytes of slack";
    }
}

}  // namespace
}  // namespace tess::png
