#include "core/deflate_lz.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "core/deflate_huffman.hpp"

namespace tess::png {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the coder loads and stores little-endian");

constexpr int kHashBits = 14;
constexpr std::size_t kMinMatch = 4;
constexpr std::size_t kMaxMatch = 258;
constexpr std::size_t kWindow = 32768;
constexpr int kEndOfBlock = 256;
constexpr int kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

std::uint32_t load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

std::uint32_t hash4(std::uint32_t v) {
  return (v * 0x9E3779B1u) >> (32 - kHashBits);
}

// A symbol of the parse: a literal byte, or a match of 3 ... 258 bytes at distance 1 ... 32768.
struct Symbol {
  std::uint16_t length;  // 0: literal
  std::uint16_t value;   // the byte, or the distance - 1
};

// Length 3 ... 258 to its code 257 ... 285, extra bit count and extra value.
struct Coded {
  int code, extra_bits;
  std::uint32_t extra;
};

Coded length_code(std::size_t length) {
  std::uint32_t l = std::uint32_t(length - 3);
  if (length == 258) return {285, 0, 0};
  if (l < 8) return {int(257 + l), 0, 0};
  int nb = std::bit_width(l) - 1;  // 3 ... 7
  return {int(257 + 4 * (nb - 1) + ((l >> (nb - 2)) & 3)), nb - 2, l & ((1u << (nb - 2)) - 1)};
}

Coded distance_code(std::uint32_t d) {  // d = distance - 1
  if (d < 4) return {int(d), 0, 0};
  int nb = std::bit_width(d) - 1;  // 2 ... 14
  return {int(2 * nb + ((d >> (nb - 1)) & 1)), nb - 1, d & ((1u << (nb - 1)) - 1)};
}

class BitWriter {
 public:
  explicit BitWriter(std::uint8_t* out) : out_(out), at_(out) {}
  // At most 32 bits at a time; `at_` needs 8 bytes of room beyond what is finally written.
  void put(std::uint32_t bits, int count) {
    buf_ |= std::uint64_t{bits} << n_;
    n_ += count;
    if (n_ >= 32) {
      std::memcpy(at_, &buf_, 8);
      int bytes = n_ >> 3;
      at_ += bytes;
      buf_ >>= bytes * 8;
      n_ -= bytes * 8;
    }
  }
  // Pads to a byte with zeros and answers the bytes written.
  std::size_t finish() {
    while (n_ > 0) {
      *at_++ = static_cast<std::uint8_t>(buf_);
      buf_ >>= 8;
      n_ = n_ > 8 ? n_ - 8 : 0;
    }
    return std::size_t(at_ - out_);
  }
  std::uint8_t* end() { return at_; }

 private:
  std::uint8_t* out_;
  std::uint8_t* at_;
  std::uint64_t buf_ = 0;
  int n_ = 0;
};

std::size_t match_length(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
  std::size_t length = kMinMatch;
  for (; length + 8 <= limit; length += 8) {
    std::uint64_t diff = load64(a + length) ^ load64(b + length);
    if (diff) return length + std::size_t(std::countr_zero(diff) >> 3);
  }
  while (length < limit && a[length] == b[length]) ++length;
  return length;
}

// The two latest positions of each hash: the nearer one is not always the longer match, in
// periodic content above all.
struct Bucket {
  std::uint32_t recent, older;
};

// The parse into `symbols`; counts the codes and the extra bits.
void parse(const std::uint8_t* data, std::size_t size, std::vector<Symbol>& symbols,
           std::uint64_t (&lit)[286], std::uint64_t (&dist)[30], std::uint64_t& extra_bits) {
  static thread_local std::vector<Bucket> table;
  table.assign(std::size_t{1} << kHashBits, Bucket{0, 0});
  symbols.clear();
  auto insert = [&](std::size_t at) {
    Bucket& b = table[hash4(load32(data + at))];
    b.older = b.recent;
    b.recent = std::uint32_t(at);
  };
  std::size_t i = 0;
  while (i + kMinMatch <= size) {
    std::uint32_t v = load32(data + i);
    Bucket& bucket = table[hash4(v)];
    std::size_t limit = std::min(kMaxMatch, size - i);
    std::size_t length = 0, distance = 0;
    for (std::size_t candidate : {std::size_t{bucket.recent}, std::size_t{bucket.older}}) {
      std::size_t d = i - candidate;
      if (d == 0 || d > kWindow || load32(data + candidate) != v) continue;
      std::size_t l = match_length(data + i, data + candidate, limit);
      // Of equal matches the farther one: a copy that overlaps what it writes (a run at
      // distance 1) is the slowest thing for an inflater, and the preview is decoded at once.
      if (l > length || (l == length && d > distance)) length = l, distance = d;
    }
    bucket.older = bucket.recent;
    bucket.recent = std::uint32_t(i);
    if (length == 0) {
      ++lit[data[i]];
      symbols.push_back({0, data[i]});
      ++i;
      continue;
    }
    Coded lc = length_code(length), dc = distance_code(std::uint32_t(distance - 1));
    ++lit[lc.code];
    ++dist[dc.code];
    extra_bits += std::uint64_t(lc.extra_bits + dc.extra_bits);
    symbols.push_back({std::uint16_t(length), std::uint16_t(distance - 1)});
    // The match's last position, so that a run goes on being found after it. Inserting every
    // position of short matches too gains 3 % in size for 15 % more time.
    std::size_t end = i + length;
    if (end - 1 + kMinMatch <= size) insert(end - 1);
    i = end;
  }
  for (; i < size; ++i) {
    ++lit[data[i]];
    symbols.push_back({0, data[i]});
  }
}

// The code lengths of both codes, run-length coded with the symbols 16, 17 and 18.
struct LengthRun {
  std::uint8_t symbol, extra;
};

std::vector<LengthRun> run_length(const std::vector<std::uint8_t>& lengths) {
  std::vector<LengthRun> runs;
  for (std::size_t i = 0; i < lengths.size();) {
    std::uint8_t l = lengths[i];
    std::size_t n = 1;
    while (i + n < lengths.size() && lengths[i + n] == l) ++n;
    i += n;
    if (l == 0) {
      for (; n >= 11; n -= std::min<std::size_t>(n, 138))
        runs.push_back({18, std::uint8_t(std::min<std::size_t>(n, 138) - 11)});
      if (n >= 3) runs.push_back({17, std::uint8_t(n - 3)}), n = 0;
      for (; n > 0; --n) runs.push_back({0, 0});
      continue;
    }
    runs.push_back({l, 0});
    for (--n; n >= 3; n -= std::min<std::size_t>(n, 6))
      runs.push_back({16, std::uint8_t(std::min<std::size_t>(n, 6) - 3)});
    for (; n > 0; --n) runs.push_back({l, 0});
  }
  return runs;
}

constexpr int run_extra_bits(int symbol) {
  return symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
}

}  // namespace

std::optional<std::size_t> deflate_lz(const std::uint8_t* data, std::size_t size, bool last,
                                      std::uint8_t* out, std::size_t capacity) {
  static thread_local std::vector<Symbol> symbols;
  std::uint64_t lit_freq[286] = {}, dist_freq[30] = {}, extra_bits = 0;
  parse(data, size, symbols, lit_freq, dist_freq, extra_bits);
  lit_freq[kEndOfBlock] = 1;

  int hlit = 286;
  while (hlit > 257 && lit_freq[hlit - 1] == 0) --hlit;
  int hdist = 30;
  while (hdist > 1 && dist_freq[hdist - 1] == 0) --hdist;
  auto lit_len = huffman_lengths(std::vector<std::uint64_t>(lit_freq, lit_freq + hlit), 15);
  std::vector<std::uint8_t> dist_len(std::size_t(hdist), 0);
  bool any_match = false;
  for (int d = 0; d < hdist; ++d) any_match = any_match || dist_freq[d] != 0;
  // Without matches one distance code of length 0 says that there are none; with them the
  // code needs two entries at least, so that a lone distance has a partner.
  if (any_match) {
    hdist = std::max(hdist, 2);
    dist_len = huffman_lengths(std::vector<std::uint64_t>(dist_freq, dist_freq + hdist), 15);
  }
  hdist = int(dist_len.size());
  auto lit_code = huffman_codes(lit_len);
  auto dist_code = huffman_codes(dist_len);

  std::vector<std::uint8_t> all(lit_len);
  all.insert(all.end(), dist_len.begin(), dist_len.end());
  auto runs = run_length(all);
  std::vector<std::uint64_t> cl_freq(19, 0);
  for (auto r : runs) ++cl_freq[r.symbol];
  auto cl_len = huffman_lengths(cl_freq, 7);
  auto cl_code = huffman_codes(cl_len);
  int hclen = 19;
  while (hclen > 4 && cl_len[kCodeLengthOrder[hclen - 1]] == 0) --hclen;

  // The whole block's size, known before a bit is written.
  std::uint64_t bits = 3 + 5 + 5 + 4 + 3 * std::uint64_t(hclen) + extra_bits;
  for (auto r : runs) bits += cl_len[r.symbol] + (r.symbol >= 16 ? run_extra_bits(r.symbol) : 0);
  for (int s = 0; s < hlit; ++s) bits += lit_freq[s] * lit_len[s];
  for (int d = 0; d < hdist; ++d) bits += dist_freq[d] * dist_len[d];
  std::uint64_t need = (bits + 3 + 7) / 8 + (last ? 0 : 5) + 8;
  if (need > capacity) return std::nullopt;

  BitWriter w(out);
  w.put(last ? 1u : 0u, 1);
  w.put(2, 2);  // dynamic Huffman
  w.put(std::uint32_t(hlit - 257), 5);
  w.put(std::uint32_t(hdist - 1), 5);
  w.put(std::uint32_t(hclen - 4), 4);
  for (int k = 0; k < hclen; ++k) w.put(cl_len[kCodeLengthOrder[k]], 3);
  for (auto r : runs) {
    w.put(cl_code[r.symbol], cl_len[r.symbol]);
    if (r.symbol >= 16) w.put(r.extra, run_extra_bits(r.symbol));
  }
  for (const Symbol& s : symbols) {
    if (s.length == 0) {
      w.put(lit_code[s.value], lit_len[s.value]);
      continue;
    }
    Coded lc = length_code(s.length), dc = distance_code(s.value);
    w.put(lit_code[lc.code] | lc.extra << lit_len[lc.code], lit_len[lc.code] + lc.extra_bits);
    w.put(dist_code[dc.code] | dc.extra << dist_len[dc.code], dist_len[dc.code] + dc.extra_bits);
  }
  w.put(lit_code[kEndOfBlock], lit_len[kEndOfBlock]);
  if (!last) w.put(0, 3);  // an empty stored block: byte alignment
  std::size_t written = w.finish();
  if (!last) {
    const std::uint8_t stored[4] = {0x00, 0x00, 0xff, 0xff};
    std::memcpy(out + written, stored, 4);
    written += 4;
  }
  return written;
}

}  // namespace tess::png
