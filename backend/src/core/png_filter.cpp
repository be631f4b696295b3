/*
 * Turns raw rows into PNG filtered rows: a type byte, then each byte's difference from a
 * prediction, modulo 256. filter_row picks the row function from a table indexed by the filter
 * number, or for Adaptive tries four of them and keeps the cheapest. Rows must come in raw, as the
 * predictions read unfiltered neighbours. The scratch buffers belong to the calling thread, so
 * several threads can filter at once.
 */
#include "core/png_filter.hpp"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace tess::png {
namespace {

constexpr std::size_t kBpp = 4;

void none(const std::uint8_t* row, const std::uint8_t*, std::size_t n, std::uint8_t* out) {
  std::memcpy(out, row, n);
}

void sub(const std::uint8_t* row, const std::uint8_t*, std::size_t n, std::uint8_t* out) {
  // The first pixel has no left neighbour, so its bytes are copied; the minimum keeps this copy
  // inside a row shorter than one pixel.
  std::size_t head = n < kBpp ? n : kBpp;
  std::memcpy(out, row, head);
  for (std::size_t i = kBpp; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - row[i - kBpp]);
}

void up(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - prev[i]);
}

void average(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i) {
    unsigned left = i >= kBpp ? row[i - kBpp] : 0;
    // The sum is taken in unsigned, not in a byte: 200 and 100 average to 150, where a wrapped sum
    // would give 22.
    out[i] = static_cast<std::uint8_t>(row[i] - ((left + prev[i]) >> 1));
  }
}

// a is left, b above, c above left. With 10, 20 and 12, p is 18 and the distances are 8, 2 and 6,
// so b is returned. Ties must go to a, then b, as the decoder repeats the choice.
inline std::uint8_t paeth_predictor(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  if (pb <= pc) return static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(c);
}

void paeth(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i) {
    int a = i >= kBpp ? row[i - kBpp] : 0;
    int c = i >= kBpp ? prev[i - kBpp] : 0;
    out[i] = static_cast<std::uint8_t>(row[i] - paeth_predictor(a, prev[i], c));
  }
}

using RowFilter = void (*)(const std::uint8_t*, const std::uint8_t*, std::size_t, std::uint8_t*);
// Indexed by the numeric value of Filter, so the order must match the enum.
constexpr RowFilter kFilters[] = {none, sub, up, average, paeth};

// Bytes count as signed, so a difference of 255 costs 1, like a difference of 1.
std::uint64_t cost(const std::uint8_t* data, std::size_t n) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i)
    sum += static_cast<std::uint64_t>(std::abs(static_cast<std::int8_t>(data[i])));
  return sum;
}

}  // namespace

void filter_row(Filter filter, const std::uint8_t* row, const std::uint8_t* prev, std::size_t bytes,
                std::uint8_t* out) {
  // The row above the first one counts as zeros.
  static thread_local std::vector<std::uint8_t> zeros;
  if (!prev) {
    // Grows only, and is never written with anything but zeros.
    if (zeros.size() < bytes) zeros.assign(bytes, 0);
    prev = zeros.data();
  }
  if (filter != Filter::Adaptive) {
    out[0] = static_cast<std::uint8_t>(filter);
    kFilters[static_cast<int>(filter)](row, prev, bytes, out + 1);
    return;
  }
  static thread_local std::vector<std::uint8_t> trial;
  if (trial.size() < bytes) trial.resize(bytes);
  std::uint64_t best = UINT64_MAX;
  // None is left out: on noisy rows it wins the sum now and then by chance, and such a row
  // keeps an opaque alpha of 255 among rows whose alpha filtered to 0, which costs more than
  // it saved (about 1.5 % on a screen of noise).
  for (int type = 1; type < 5; ++type) {
    kFilters[type](row, prev, bytes, trial.data());
    std::uint64_t c = cost(trial.data(), bytes);
    // The strict comparison keeps the lower type on a tie; Sub is taken first, since every sum is
    // below the starting value.
    if (c < best) {
      best = c;
      out[0] = static_cast<std::uint8_t>(type);
      std::memcpy(out + 1, trial.data(), bytes);
    }
  }
}

}  // namespace tess::png
