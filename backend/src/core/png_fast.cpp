#include "core/png_fast.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "core/deflate_huffman.hpp"
#include "core/png_filter.hpp"

namespace tess::png {
namespace {

// Strips small enough to balance uneven content over the threads, large enough that a fresh
// deflate window at each strip start costs little.
constexpr std::size_t kStripBytes = 512 * 1024;
constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data,
               std::size_t length) {
  put32(out, static_cast<std::uint32_t>(length));
  std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + length);
  put32(out, libdeflate_crc32(0, out.data() + start, length + 4));
}

// A strip's chunk is made in a buffer of its own: 4 bytes of length and 4 of type, the
// deflated data, and the CRC behind it.
struct Strip {
  std::uint32_t first_row = 0;
  std::uint32_t rows = 0;
  std::uint32_t adler = 1;
  std::size_t filtered_length = 0;
};

// Beyond zlib's bound for stored data; a Huffman block that would not fit goes to zlib.
std::size_t chunk_capacity(std::size_t filtered) {
  return 12 + filtered + filtered / 8 + 1024;
}

void be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24), p[1] = std::uint8_t(v >> 16), p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

// Filters row by row into a small buffer, twice: the first pass counts byte values and sums
// Adler-32, the second feeds the coder, so that no strip-sized scratch is ever touched.
class RowFilterer {
 public:
  RowFilterer(const std::uint8_t* rgba, std::size_t row_bytes, Filter filter)
      : rgba_(rgba), row_bytes_(row_bytes), filter_(filter) {
    if (line_.size() < row_bytes + 1) line_.resize(row_bytes + 1);
  }
  const std::uint8_t* row(std::size_t y) {
    const std::uint8_t* r = rgba_ + y * row_bytes_;
    filter_row(filter_, r, y == 0 ? nullptr : r - row_bytes_, row_bytes_, line_.data());
    return line_.data();
  }
  std::size_t line() const { return row_bytes_ + 1; }

 private:
  const std::uint8_t* rgba_;
  std::size_t row_bytes_;
  Filter filter_;
  static thread_local std::vector<std::uint8_t> line_;
};

thread_local std::vector<std::uint8_t> RowFilterer::line_;

// One deflate state a thread, reset between strips rather than built again.
class Deflater {
 public:
  ~Deflater() {
    if (ready_) deflateEnd(&z_);
  }
  z_stream* get(int level, int strategy) {
    if (ready_ && level == level_ && strategy == strategy_) {
      if (deflateReset(&z_) == Z_OK) return &z_;
    }
    if (ready_) deflateEnd(&z_);
    z_ = z_stream{};
    ready_ = deflateInit2(&z_, level, Z_DEFLATED, -15, 8, strategy) == Z_OK;
    level_ = level, strategy_ = strategy;
    return ready_ ? &z_ : nullptr;
  }

 private:
  z_stream z_{};
  bool ready_ = false;
  int level_ = 0, strategy_ = 0;
};

thread_local Deflater deflater;

// Counts byte values in four tables, so that runs of one value do not wait on one counter.
void count_bytes(const std::uint8_t* data, std::size_t n, std::uint32_t (&tables)[4][256]) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++tables[0][data[i]];
    ++tables[1][data[i + 1]];
    ++tables[2][data[i + 2]];
    ++tables[3][data[i + 3]];
  }
  for (; i < n; ++i) ++tables[0][data[i]];
}

// Deflates one strip into `data` (room for `capacity` bytes); answers the bytes written.
Result<std::size_t> deflate_strip(const std::uint8_t* rgba, std::size_t row_bytes,
                                  const Options& options, bool last, Strip& strip,
                                  std::uint8_t* data, std::size_t capacity) {
  RowFilterer rows(rgba, row_bytes, options.filter);
  std::size_t line = rows.line();
  strip.filtered_length = line * strip.rows;
  std::uint32_t tables[4][256] = {};
  std::uint32_t adler = 1;
  for (std::uint32_t r = 0; r < strip.rows; ++r) {
    const std::uint8_t* f = rows.row(strip.first_row + r);
    adler = libdeflate_adler32(adler, f, line);
    count_bytes(f, line, tables);
  }
  strip.adler = adler;
  std::uint64_t freq[256];
  for (int v = 0; v < 256; ++v)
    freq[v] = std::uint64_t{tables[0][v]} + tables[1][v] + tables[2][v] + tables[3][v];

  // Filtered UI content is mostly zeros; noise and photos leave little more than the zeros
  // of an opaque alpha channel (a quarter of the bytes).
  bool flat = freq[0] * 3 > strip.filtered_length;
  if (options.strategy == Strategy::Huffman || (options.strategy == Strategy::Auto && !flat)) {
    HuffmanBlock block(freq, last, data);
    if (block.size() + HuffmanBlock::kSlack <= capacity) {
      for (std::uint32_t r = 0; r < strip.rows; ++r) block.add(rows.row(strip.first_row + r), line);
      return block.finish();
    }
  }

  z_stream* z =
      deflater.get(options.level, options.strategy == Strategy::Rle ? Z_RLE : Z_DEFAULT_STRATEGY);
  if (!z) return fail("PNG encoding failed: the compressor could not start");
  z->next_out = data;
  z->avail_out = static_cast<uInt>(capacity);
  int rc = Z_OK;
  for (std::uint32_t r = 0; r < strip.rows && rc == Z_OK; ++r) {
    // zlib keeps its own window, so the row buffer may be reused at once.
    z->next_in = const_cast<Bytef*>(rows.row(strip.first_row + r));
    z->avail_in = static_cast<uInt>(line);
    bool end = r + 1 == strip.rows;
    rc = deflate(z, end ? (last ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH);
    if (z->avail_in != 0) rc = Z_BUF_ERROR;
  }
  bool done = last ? rc == Z_STREAM_END : rc == Z_OK;
  if (!done) return fail("PNG encoding failed: the compressor stopped early");
  return static_cast<std::size_t>(z->total_out);
}

void close_chunk(std::uint8_t* chunk, std::size_t length) {
  be32(chunk, static_cast<std::uint32_t>(length));
  std::memcpy(chunk + 4, "IDAT", 4);
  be32(chunk + 8 + length, libdeflate_crc32(0, chunk + 4, length + 4));
}

std::uint8_t zlib_flags(int level) {
  int flevel = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
  int flg = flevel << 6;
  flg += 31 - ((0x78 * 256 + flg) % 31);
  return static_cast<std::uint8_t>(flg);
}

}  // namespace

// Level 1, Up and Auto: the fastest settings whose files stay within 1.1 times scrot's on
// UI-like screens and 1.15 times on noise, in the benchmark.
Options default_options() {
  return Options{1, Filter::Up, Strategy::Auto, 0};
}

Status encode_fast_to(const std::uint8_t* rgba, std::size_t length, std::uint32_t width,
                      std::uint32_t height, const ByteSink& sink, const Options& options) {
  if (width == 0 || height == 0) return fail("A PNG image needs at least one pixel");
  if (width > 0x7fffffffu || height > 0x7fffffffu) return fail("The image is too large for PNG");
  std::uint64_t row_bytes = std::uint64_t{width} * 4;
  if (row_bytes * height != length) return fail("The image buffer does not match its size");
  // Keeps every strip, and so every chunk, far below the 2^31 chunk limit.
  if (row_bytes + 1 > (1u << 30)) return fail("The image is too large for PNG");
  if (options.level < 0 || options.level > 9) return fail("PNG compression level out of range");

  std::size_t line = static_cast<std::size_t>(row_bytes) + 1;
  std::size_t strip_bytes = options.strip_bytes ? options.strip_bytes : kStripBytes;
  std::size_t rows_per_strip = std::max<std::size_t>(1, strip_bytes / line);
  std::size_t strip_count = (height + rows_per_strip - 1) / rows_per_strip;
  std::vector<Strip> strips(strip_count);
  for (std::size_t i = 0; i < strip_count; ++i) {
    strips[i].first_row = static_cast<std::uint32_t>(i * rows_per_strip);
    strips[i].rows = static_cast<std::uint32_t>(
        std::min<std::size_t>(rows_per_strip, height - strips[i].first_row));
  }

  std::vector<std::uint8_t> head(std::begin(kSignature), std::end(kSignature));
  std::vector<std::uint8_t> ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filter, no interlace
  put_chunk(head, "IHDR", ihdr.data(), ihdr.size());
  const std::uint8_t zlib_header[2] = {0x78, zlib_flags(options.level)};
  put_chunk(head, "IDAT", zlib_header, sizeof zlib_header);
  if (auto s = sink(head.data(), head.size()); !s) return s;

  std::size_t capacity = chunk_capacity(line * rows_per_strip);
  auto job = [&](std::size_t i, std::uint8_t* chunk) -> Result<std::size_t> {
    auto deflated = deflate_strip(rgba, static_cast<std::size_t>(row_bytes), options,
                                  i + 1 == strip_count, strips[i], chunk + 8, capacity - 12);
    if (!deflated) return deflated;
    close_chunk(chunk, *deflated);
    return *deflated + 12;
  };
  unsigned threads = options.threads ? options.threads : usable_processors();
  if (auto s = run_ordered(strip_count, threads, capacity, job, sink); !s) return s;

  uLong adler = 1;
  for (const auto& s : strips)
    adler = adler32_combine(adler, s.adler, static_cast<z_off_t>(s.filtered_length));
  std::vector<std::uint8_t> trailer, tail;
  put32(trailer, static_cast<std::uint32_t>(adler));
  put_chunk(tail, "IDAT", trailer.data(), trailer.size());
  put_chunk(tail, "IEND", nullptr, 0);
  return sink(tail.data(), tail.size());
}

Result<std::vector<std::uint8_t>> encode_fast(const std::uint8_t* rgba, std::size_t length,
                                              std::uint32_t width, std::uint32_t height,
                                              const Options& options) {
  return collect_bytes([&](const ByteSink& sink) {
    return encode_fast_to(rgba, length, width, height, sink, options);
  });
}

}  // namespace tess::png
