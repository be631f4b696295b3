// A deflate block coder that uses Huffman codes alone (no string matching): for strips that
// look like noise or photos, where matching gains almost nothing, at a fraction of zlib's cost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tess::png {

// One dynamic-Huffman deflate block, written as the data arrives. `freq` counts every byte
// value of all the data that will be added; `out` must have room for size() + kSlack bytes.
// `last` marks the block final and pads to a byte; otherwise an empty stored block follows,
// so that the next strip starts on a byte boundary, just as a sync flush ends.
class HuffmanBlock {
 public:
  HuffmanBlock(const std::uint64_t (&freq)[256], bool last, std::uint8_t* out);
  // Room that `out` needs beyond size(): the coder stores 8 bytes at a time.
  static constexpr std::size_t kSlack = 8;
  // Bytes that finish() will have written, known from the counts before anything is added.
  std::size_t size() const { return static_cast<std::size_t>((bits_ + 7) / 8) + (last_ ? 0 : 4); }
  void add(const std::uint8_t* data, std::size_t size);
  // Answers the bytes written.
  std::size_t finish();

 private:
  void put(std::uint32_t bits, int count);
  bool last_;
  std::uint8_t* out_;
  std::size_t at_ = 0;
  std::uint64_t buf_ = 0;
  int n_ = 0;
  std::uint64_t bits_ = 0;
  std::uint32_t code_[257];
  std::uint8_t length_[257];
  // Code and length of each byte value in one word: the code in the low bits, the length
  // in the top byte.
  std::uint32_t packed_[256];
};

// The whole of `data` as one block appended to `out`.
void deflate_huffman_only(const std::uint8_t* data, std::size_t size, bool last,
                          std::vector<std::uint8_t>& out);

// Code lengths of a Huffman code for `freq`, none longer than `limit`; symbols of frequency 0
// get 0. At least two symbols get a length, so that the code is complete.
std::vector<std::uint8_t> huffman_lengths(const std::vector<std::uint64_t>& freq, int limit);

// The canonical codes for these lengths, bit-reversed for deflate's least-significant-first
// bit order; 0 for a length of 0.
std::vector<std::uint32_t> huffman_codes(const std::vector<std::uint8_t>& lengths);

}  // namespace tess::png
