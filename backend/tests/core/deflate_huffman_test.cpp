/*
 * Checks a Deflate encoder that uses Huffman codes without matches, from the code lengths up to
 * whole blocks. Lengths are judged by their Kraft sum and the length limit. Blocks are made by one
 * call that appends to a stream, or through HuffmanBlock, which takes the byte counts first, then
 * the data, then finish(). The results are decoded with inflate_raw and compared with the input,
 * which comes from constants and fixed seeds, so a failure repeats.
 */
#include "core/deflate_huffman.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "raw_inflate.hpp"

namespace tess::png {
namespace {

// Kraft sum scaled by 2^15: exactly 2^15 for a complete code.
std::uint64_t kraft(const std::vector<std::uint8_t>& lengths) {
  // A length above 15 would make the shift count negative, so callers keep to that limit. Two
  // codes of length 1 give 2 * 16384 = 32768, a complete code; length 0 means no code and adds
  // nothing.
  std::uint64_t sum = 0;
  for (auto l : lengths)
    if (l) sum += std::uint64_t{1} << (15 - l);
  return sum;
}

TEST(DeflateHuffman, LengthsAreCompleteAndLimited) {
  std::vector<std::uint64_t> fibonacci(30);
  fibonacci[0] = fibonacci[1] = 1;
  for (std::size_t i = 2; i < fibonacci.size(); ++i)
    fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2];  // an unlimited code would be 29 deep
  const struct {
    const char* what;
    std::vector<std::uint64_t> freq;
    int limit;
  } cases[] = {
      {"one symbol", {0, 0, 9, 0}, 15},     {"no symbol", {0, 0, 0}, 15},
      {"two symbols", {3, 0, 1}, 15},       {"fibonacci, limit 15", fibonacci, 15},
      {"fibonacci, limit 7", fibonacci, 7}, {"uniform", std::vector<std::uint64_t>(256, 4), 15},
  };
  for (const auto& c : cases) {
    auto lengths = huffman_lengths(c.freq, c.limit);
    ASSERT_EQ(lengths.size(), c.freq.size()) << c.what;
    EXPECT_EQ(kraft(lengths), 1u << 15) << c.what;
    int used = 0;
    for (std::size_t s = 0; s < lengths.size(); ++s) {
      EXPECT_LE(lengths[s], c.limit) << c.what;
      if (c.freq[s]) {
        EXPECT_GT(lengths[s], 0) << c.what << " symbol " << s;
      }
      used += lengths[s] > 0;
    }
    // A lone code of length 1 sums to just 16384, so with one used symbol or none, unused symbols
    // must receive codes too.
    EXPECT_GE(used, 2) << c.what;
  }
  // With equal counts the best code is flat: 256 codes of 8 bits, 256 * 128 = 32768.
  auto uniform = huffman_lengths(std::vector<std::uint64_t>(256, 4), 15);
  for (auto l : uniform) EXPECT_EQ(l, 8);
}

TEST(DeflateHuffman, BlocksChainIntoOneStream) {
  std::mt19937 rng(3);
  std::string noise(70000, '\0');
  for (auto& c : noise) c = static_cast<char>(rng());
  const struct {
    const char* what;
    std::vector<std::string> parts;
  } cases[] = {
      {"one final block", {noise}},
      {"three blocks", {noise, std::string(5000, 'z'), noise.substr(0, 999)}},
      {"empty blocks", {"", "abc", ""}},
      {"one repeated byte", {std::string(100000, '\0')}},
      {"every byte value", {[] {
         std::string all;
         for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
         return all;
       }()}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> stream;
    std::string joined;
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      const auto& p = c.parts[i];
      // The call sees the stream's bytes but no bit position, so a block that is not last must end
      // on a byte boundary for the next one to be found.
      deflate_huffman_only(reinterpret_cast<const std::uint8_t*>(p.data()), p.size(),
                           i + 1 == c.parts.size(), stream);
      joined += p;
    }
    EXPECT_TRUE(inflate_raw(stream, joined.size()) == joined) << c.what;
  }
  // The size known up front is the size written, final or not.
  for (bool last : {false, true})
    for (const std::string& data : {noise, std::string(3000, 'q'), std::string()}) {
      std::uint64_t freq[256] = {};
      for (unsigned char ch : data) ++freq[ch];
      // Two bytes hold the longest code of 15 bits; the 1024 leaves room for what surrounds the
      // data and keeps empty input from getting an empty buffer.
      std::vector<std::uint8_t> out(data.size() * 2 + 1024);
      HuffmanBlock block(freq, last, out.data());
      // Read before any data is added, so the size rests on the counts alone; they must describe
      // exactly the bytes that follow.
      std::size_t promised = block.size();
      block.add(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
      EXPECT_EQ(block.finish(), promised) << data.size() << " bytes, last " << last;
    }
  // Noise costs close to 8 bits a byte, never the 15 of the worst case.
  std::vector<std::uint8_t> stream;
  deflate_huffman_only(reinterpret_cast<const std::uint8_t*>(noise.data()), noise.size(), true,
                       stream);
  // The bound is 70000 + 1400 = 71400 bytes, about 8.16 bits for each input byte.
  EXPECT_LT(stream.size(), noise.size() + noise.size() / 50);
}

// Data added in pieces of any length gives the same block as added at once, and the coder
// stays inside size() + kSlack bytes (the buffer is exactly that long, so a sanitizer build
// catches any store beyond it).
TEST(DeflateHuffman, PiecesOfAnyLengthGiveTheSameBlock) {
  std::mt19937 rng(9);
  std::vector<std::uint8_t> data(20011);
  // Skewed values: short and long codes mixed, up to the 15-bit limit.
  for (auto& b : data) b = static_cast<std::uint8_t>(rng() % 3 ? rng() % 4 : rng());
  std::uint64_t freq[256] = {};
  for (auto b : data) ++freq[b];
  const std::vector<std::size_t> pieces[] = {
      {data.size()}, {1, 1, 1, 20008}, {3, 5, 7, 11, 13, 19972}, {0, 20010, 1}, {2, 2, 20007}};
  for (bool last : {false, true}) {
    std::vector<std::uint8_t> probe(data.size() * 2 + 1024);
    // This block gets no data; it exists to tell the size, from which the exact buffers below are
    // cut.
    const std::size_t size = HuffmanBlock(freq, last, probe.data()).size();
    std::vector<std::uint8_t> reference;
    for (const auto& split : pieces) {
      std::vector<std::uint8_t> out(size + HuffmanBlock::kSlack);
      HuffmanBlock block(freq, last, out.data());
      std::size_t at = 0;
      for (std::size_t n : split) {
        block.add(data.data() + at, n);
        at += n;
      }
      ASSERT_EQ(at, data.size());
      ASSERT_EQ(block.finish(), size);
      out.resize(size);
      // The first split is the whole input in one piece, so every later split is compared with
      // that.
      if (reference.empty()) reference = out;
      EXPECT_TRUE(out == reference) << split.size() << " pieces, last " << last;
    }
    std::vector<std::uint8_t> stream = reference;
    // A block that is not last leaves the stream open, so an empty final block closes it before
    // decoding.
    if (!last) deflate_huffman_only(nullptr, 0, true, stream);
    std::string expected(data.begin(), data.end());
    EXPECT_TRUE(inflate_raw(stream, expected.size()) == expected) << "last " << last;
  }
}

}  // namespace
}  // namespace tess::png
