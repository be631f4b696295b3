#include "core/png_fast.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "core/deflate_huffman.hpp"
#include "core/deflate_lz.hpp"
#include "core/png_filter.hpp"

namespace tess::png {
namespace {

// Small strips balance uneven content over the threads, start the file writes early and keep
// few output buffers in flight (fresh memory is slow to touch on some VMs); at 64 KiB the
// fresh deflate window at each strip start still costs about 1 % of the file size.
constexpr std::size_t kStripBytes = 64 * 1024;
// What zlib can refer back to: a strip primed with this much of the data before it loses
// nothing at its start.
constexpr std::size_t kWindowBytes = 32 * 1024;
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

// The filtered rows of a strip, in a buffer that each thread keeps: at the default strip size
// it stays warm in the cache and its pages are touched once a thread. With `window` set, the
// buffer starts with as many rows above the strip as fill a deflate window, filtered again here
// so that strips stay independent jobs; `*primed` tells how many bytes come before the strip.
const std::uint8_t* filter_strip(const std::uint8_t* rgba, std::size_t row_bytes, Filter filter,
                                 const Strip& strip, bool window, std::size_t* primed) {
  static thread_local std::vector<std::uint8_t> filtered;
  std::size_t line = row_bytes + 1;
  std::uint32_t above = 0;
  if (window)
    above = static_cast<std::uint32_t>(
        std::min<std::size_t>(strip.first_row, (kWindowBytes + line - 1) / line));
  std::size_t total = strip.filtered_length + above * line;
  if (filtered.size() < total) filtered.resize(total);
  for (std::uint32_t r = 0; r < above + strip.rows; ++r) {
    std::size_t y = strip.first_row - above + r;
    const std::uint8_t* row = rgba + y * row_bytes;
    filter_row(filter, row, y == 0 ? nullptr : row - row_bytes, row_bytes,
               filtered.data() + r * line);
  }
  *primed = std::min<std::size_t>(above * line, kWindowBytes);
  return filtered.data() + above * line;
}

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

// zlib's default strategy and its filtered one, each kept: switching one state between them
// would build it again.
thread_local Deflater deflater, filtered_deflater;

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

// A zlib state ready to deflate a strip into `out`, with the `primed` bytes before `filtered`
// as its dictionary; null if it could not start.
z_stream* start_zlib(const std::uint8_t* filtered, std::size_t primed, int level, int strategy,
                     std::uint8_t* out, std::size_t capacity) {
  z_stream* z = (strategy == Z_FILTERED ? filtered_deflater : deflater).get(level, strategy);
  if (!z) return nullptr;
  if (primed && deflateSetDictionary(z, filtered - primed, static_cast<uInt>(primed)) != Z_OK)
    return nullptr;
  z->next_out = out;
  z->avail_out = static_cast<uInt>(capacity);
  return z;
}

// Deflates the next `length` bytes, the output following what `z` wrote before.
bool feed(z_stream* z, const std::uint8_t* in, std::size_t length, int flush) {
  z->next_in = const_cast<Bytef*>(in);
  z->avail_in = static_cast<uInt>(length);
  int rc = deflate(z, flush);
  return (flush == Z_FINISH ? rc == Z_STREAM_END : rc == Z_OK) && z->avail_in == 0;
}

// How a strip ends: the last one finishes the stream, the others end on a byte boundary.
int end_flush(bool last) {
  return last ? Z_FINISH : Z_SYNC_FLUSH;
}

Error compressor_failed() {
  return fail("PNG encoding failed: the compressor could not start");
}
Error compressor_stopped() {
  return fail("PNG encoding failed: the compressor stopped early");
}

// zlib's raw deflate of one strip, ended by a sync flush unless it is the last; `primed`
// bytes before `filtered` are its dictionary.
Result<std::size_t> zlib_strip(const std::uint8_t* filtered, std::size_t length, std::size_t primed,
                               int level, int strategy, bool last, std::uint8_t* data,
                               std::size_t capacity) {
  z_stream* z = start_zlib(filtered, primed, level, strategy, data, capacity);
  if (!z) return compressor_failed();
  if (!feed(z, filtered, length, end_flush(last))) return compressor_stopped();
  return static_cast<std::size_t>(z->total_out);
}

std::size_t huffman_strip(const std::uint64_t (&freq)[256], const std::uint8_t* filtered,
                          std::size_t length, bool last, std::uint8_t* data) {
  HuffmanBlock block(freq, last, data);
  block.add(filtered, length);
  return block.finish();
}

// The rows of a strip are alike, so which zlib run suits a strip shows in its first rows: both
// runs deflate those, and only the smaller goes on with the rest. Strips too short to split
// are tried whole.
constexpr std::size_t kTrialBytes = 64 * 1024;

// A flat strip of a file that is kept: zlib at `level`. Where matching gained little on the
// trial rows (a grainy wallpaper, a photo beside windows), also what libpng's defaults do with
// them (level 6, short matches dropped), going on with the smaller; and our Huffman codes
// alone if smaller still. UI and text strips skip the second run, which lost on every one
// measured.
Result<std::size_t> kept_strip(const std::uint64_t (&freq)[256], const std::uint8_t* filtered,
                               std::size_t length, std::size_t primed, int level, bool last,
                               std::uint8_t* data, std::size_t capacity) {
  // Known from the counts alone; the header that this writes is overwritten below.
  const std::size_t huffman = HuffmanBlock(freq, last, data).size();
  // Mostly zeros (UI, text: the Huffman codes alone under a sixth of the bytes): matching wins
  // by far, and splitting the run would only cost a block header.
  const bool split = huffman * 6 >= length && length >= 2 * kTrialBytes;
  const std::size_t trial = split ? kTrialBytes : length;
  // Z_BLOCK ends the trial's blocks, so that its output is all out and the run can go on.
  const int trial_flush = trial == length ? end_flush(last) : Z_BLOCK;
  z_stream* z = start_zlib(filtered, primed, level, Z_DEFAULT_STRATEGY, data, capacity);
  if (!z) return compressor_failed();
  // Level 7's chains, but each match followed to its full length (258, not 128) and a longer
  // one looked for only behind short ones (below 8, not 32): smaller files on desktop, text and
  // UI screens, in less time. Set on each use: a reset state is back at level 7's own.
  if (level == 7) deflateTune(z, 8, 8, 258, 256);
  if (!feed(z, filtered, trial, trial_flush)) return compressor_stopped();
  std::uint8_t* out = data;
  // Matching gained little: the trial's output is above 2/5 of the Huffman block's share.
  if (std::uint64_t{z->total_out} * 5 * length > std::uint64_t{huffman} * 2 * trial) {
    static thread_local std::vector<std::uint8_t> other;
    if (other.size() < capacity) other.resize(capacity);
    z_stream* f = start_zlib(filtered, primed, 6, Z_FILTERED, other.data(), capacity);
    if (!f) return compressor_failed();
    if (!feed(f, filtered, trial, trial_flush)) return compressor_stopped();
    if (f->total_out < z->total_out) z = f, out = other.data();
  }
  if (trial < length && !feed(z, filtered + trial, length - trial, end_flush(last)))
    return compressor_stopped();
  std::size_t best = z->total_out;
  if (huffman < best && huffman + HuffmanBlock::kSlack <= capacity)
    return huffman_strip(freq, filtered, length, last, data);
  if (out != data) std::memcpy(data, out, best);
  return best;
}

// Deflates one strip into `data` (room for `capacity` bytes); answers the bytes written.
Result<std::size_t> deflate_strip(const std::uint8_t* rgba, std::size_t row_bytes,
                                  const Options& options, bool last, Strip& strip,
                                  std::uint8_t* data, std::size_t capacity) {
  strip.filtered_length = (row_bytes + 1) * strip.rows;
  std::size_t primed = 0;
  const std::uint8_t* filtered =
      filter_strip(rgba, row_bytes, options.filter, strip, options.primed, &primed);
  std::size_t length = strip.filtered_length;
  strip.adler = libdeflate_adler32(1, filtered, length);
  const int zlib_strategy = options.strategy == Strategy::Rle ? Z_RLE : Z_DEFAULT_STRATEGY;
  if (options.strategy == Strategy::Default || options.strategy == Strategy::Rle)
    return zlib_strip(filtered, length, primed, options.level, zlib_strategy, last, data, capacity);

  std::uint32_t tables[4][256] = {};
  count_bytes(filtered, length, tables);
  std::uint64_t freq[256];
  for (int v = 0; v < 256; ++v)
    freq[v] = std::uint64_t{tables[0][v]} + tables[1][v] + tables[2][v] + tables[3][v];
  // Filtered UI content is mostly zeros; noise and photos leave little more than the zeros
  // of an opaque alpha channel (a quarter of the bytes).
  const bool flat = freq[0] * 3 > length;
  if (flat && options.strategy == Strategy::Auto) {
    if (auto written = deflate_lz(filtered, length, last, data, capacity)) return *written;
  } else if (flat && options.strategy == Strategy::Small) {
    return kept_strip(freq, filtered, length, primed, options.level, last, data, capacity);
  } else {
    HuffmanBlock block(freq, last, data);
    if (block.size() + HuffmanBlock::kSlack <= capacity) {
      block.add(filtered, length);
      return block.finish();
    }
  }
  // A block of ours that would not fit goes to zlib, whose stored blocks always do.
  return zlib_strip(filtered, length, primed, options.level, zlib_strategy, last, data, capacity);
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

// Up and Auto: the fastest settings whose files stayed within 1.05 times the usual screenshot
// writers' on UI-like screens and 1.15 times on noise, when measured. The level serves only a
// zlib fallback.
Options default_options() {
  return Options{1, Filter::Up, Strategy::Auto, 0};
}

// Level 7 is the level that ImageMagick's defaults give zlib; with per-row filters and primed
// strips it writes smaller files than those defaults on desktop, text and noisy screens, where
// level 9 costs several times the time on grainy wallpapers for a few per cent. Strips of
// 256 KiB keep two processors busy to the end; priming makes their size cost almost nothing.
Options small_options() {
  Options o{7, Filter::Adaptive, Strategy::Small, 0, std::size_t{256} << 10};
  o.primed = true;
  return o;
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
  // A strip is filtered into one buffer and handed to a coder at once: keep it below 2^30.
  strip_bytes = std::min<std::size_t>(strip_bytes, std::size_t{1} << 30);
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
