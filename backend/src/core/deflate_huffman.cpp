#include "core/deflate_huffman.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

namespace tess::png {
namespace {

constexpr int kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
constexpr int kEndOfBlock = 256;

}  // namespace

std::vector<std::uint32_t> huffman_codes(const std::vector<std::uint8_t>& lengths) {
  int max = *std::max_element(lengths.begin(), lengths.end());
  std::vector<std::uint32_t> count(max + 1, 0), next(max + 2, 0);
  for (auto l : lengths)
    if (l) ++count[l];
  std::uint32_t code = 0;
  for (int bits = 1; bits <= max; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<std::uint32_t> codes(lengths.size(), 0);
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    int len = lengths[s];
    if (!len) continue;
    std::uint32_t c = next[len]++, r = 0;
    for (int i = 0; i < len; ++i) r |= ((c >> i) & 1u) << (len - 1 - i);
    codes[s] = r;
  }
  return codes;
}

std::vector<std::uint8_t> huffman_lengths(const std::vector<std::uint64_t>& freq_in, int limit) {
  std::vector<std::uint64_t> freq = freq_in;
  std::vector<int> used;
  for (std::size_t s = 0; s < freq.size(); ++s)
    if (freq[s]) used.push_back(int(s));
  // A lone symbol still needs a partner: a one-code set is incomplete for inflate.
  for (std::size_t s = 0; used.size() < 2 && s < freq.size(); ++s)
    if (!freq[s]) {
      freq[s] = 1;
      used.push_back(int(s));
    }
  std::vector<std::uint8_t> lengths(freq.size(), 0);
  for (;;) {
    std::sort(used.begin(), used.end(),
              [&](int a, int b) { return freq[a] != freq[b] ? freq[a] < freq[b] : a < b; });
    std::size_t n = used.size();
    // Nodes 0 .. n-1 are the sorted leaves, n .. 2n-2 the merged nodes in order of creation.
    std::vector<std::uint64_t> weight(2 * n - 1);
    std::vector<std::size_t> parent(2 * n - 1, 0);
    for (std::size_t i = 0; i < n; ++i) weight[i] = freq[used[i]];
    std::size_t leaf = 0, inner = n, made = n;
    auto take = [&]() {
      if (leaf < n && (inner >= made || weight[leaf] <= weight[inner])) return leaf++;
      return inner++;
    };
    for (; made < 2 * n - 1; ++made) {
      std::size_t a = take(), b = take();
      weight[made] = weight[a] + weight[b];
      parent[a] = parent[b] = made;
    }
    std::vector<int> depth(2 * n - 1, 0);
    for (std::size_t i = 2 * n - 2; i-- > 0;) depth[i] = depth[parent[i]] + 1;
    int max = 0;
    for (std::size_t i = 0; i < n; ++i) max = std::max(max, depth[i]);
    if (max <= limit) {
      for (std::size_t i = 0; i < n; ++i) lengths[used[i]] = std::uint8_t(depth[i]);
      return lengths;
    }
    // Flatten the distribution and try again; frequencies stay non-zero.
    for (int s : used) freq[s] = (freq[s] + 1) / 2;
  }
}

void HuffmanBlock::put(std::uint32_t bits, int count) {
  buf_ |= std::uint64_t{bits} << n_;
  n_ += count;
  if (n_ >= 32) {
    std::uint32_t word = static_cast<std::uint32_t>(buf_);
    out_[at_] = std::uint8_t(word);
    out_[at_ + 1] = std::uint8_t(word >> 8);
    out_[at_ + 2] = std::uint8_t(word >> 16);
    out_[at_ + 3] = std::uint8_t(word >> 24);
    at_ += 4;
    buf_ >>= 32;
    n_ -= 32;
  }
}

HuffmanBlock::HuffmanBlock(const std::uint64_t (&freq)[256], bool last, std::uint8_t* out)
    : last_(last), out_(out) {
  std::vector<std::uint64_t> f(freq, freq + 256);
  f.push_back(1);  // end of block
  auto lit_len = huffman_lengths(f, 15);
  auto lit_code = huffman_codes(lit_len);
  std::copy(lit_len.begin(), lit_len.end(), length_);
  std::copy(lit_code.begin(), lit_code.end(), code_);

  // The code lengths themselves, sent as plain symbols 0 ... 15 of the code-length code,
  // plus the single zero-length distance code.
  std::vector<std::uint8_t> sent(lit_len);
  sent.push_back(0);
  std::vector<std::uint64_t> cl_freq(19, 0);
  for (auto l : sent) ++cl_freq[l];
  auto cl_len = huffman_lengths(cl_freq, 7);
  auto cl_code = huffman_codes(cl_len);
  int hclen = 19;
  while (hclen > 4 && cl_len[kCodeLengthOrder[hclen - 1]] == 0) --hclen;

  put(last ? 1u : 0u, 1);
  put(2, 2);  // dynamic Huffman
  put(0, 5);  // 257 literal/length codes
  put(0, 5);  // 1 distance code
  put(std::uint32_t(hclen - 4), 4);
  for (int k = 0; k < hclen; ++k) put(cl_len[kCodeLengthOrder[k]], 3);
  for (auto l : sent) put(cl_code[l], cl_len[l]);
  bits_ = std::uint64_t{at_} * 8 + std::uint64_t(n_) + length_[kEndOfBlock] + (last ? 0 : 3);
  for (int s = 0; s < 256; ++s) bits_ += freq[s] * length_[s];
  for (int s = 0; s < 256; ++s) packed_[s] = code_[s] | std::uint32_t{length_[s]} << 24;
}

static_assert(std::endian::native == std::endian::little, "the coder stores words little-endian");

void HuffmanBlock::add(const std::uint8_t* data, std::size_t size) {
  // Locals, not members: stores through the byte pointer would make the compiler reload
  // every member after each of them.
  std::uint64_t buf = buf_;
  int n = n_;
  std::uint8_t* out = out_ + at_;
  const std::uint32_t* table = packed_;
  std::size_t k = 0;
  // Two codes of at most 15 bits each fit on top of fewer than 32 pending bits.
  for (; k + 2 <= size; k += 2) {
    std::uint32_t a = table[data[k]], b = table[data[k + 1]];
    buf |= std::uint64_t{a & 0xffffffu} << n;
    n += int(a >> 24);
    buf |= std::uint64_t{b & 0xffffffu} << n;
    n += int(b >> 24);
    if (n >= 32) {
      std::uint64_t word = buf;
      std::memcpy(out, &word, 8);  // little-endian: the low bytes are the next ones out
      int bytes = n >> 3;
      out += bytes;
      buf >>= bytes * 8;  // at most 61 bits were pending: never all 64
      n -= bytes * 8;
    }
  }
  at_ = static_cast<std::size_t>(out - out_);
  buf_ = buf;
  n_ = n;
  for (; k < size; ++k) put(code_[data[k]], length_[data[k]]);
}

std::size_t HuffmanBlock::finish() {
  put(code_[kEndOfBlock], length_[kEndOfBlock]);
  if (!last_) put(0, 3);  // an empty stored block: byte alignment
  while (n_ > 0) {
    out_[at_++] = static_cast<std::uint8_t>(buf_);
    buf_ >>= 8;
    n_ = n_ > 8 ? n_ - 8 : 0;
  }
  if (!last_) {
    const std::uint8_t stored[4] = {0x00, 0x00, 0xff, 0xff};
    std::memcpy(out_ + at_, stored, 4);
    at_ += 4;
  }
  return at_;
}

void deflate_huffman_only(const std::uint8_t* data, std::size_t size, bool last,
                          std::vector<std::uint8_t>& out) {
  std::uint64_t freq[256] = {};
  for (std::size_t i = 0; i < size; ++i) ++freq[data[i]];
  std::size_t start = out.size();
  // The header goes out in the constructor: room for it first, then for the whole block.
  out.resize(start + 1024);
  HuffmanBlock block(freq, last, out.data() + start);
  out.resize(start + std::max<std::size_t>(1024, block.size() + HuffmanBlock::kSlack));
  // The vector may have moved: write the block again at its final place.
  HuffmanBlock again(freq, last, out.data() + start);
  again.add(data, size);
  out.resize(start + again.finish());
}

}  // namespace tess::png
