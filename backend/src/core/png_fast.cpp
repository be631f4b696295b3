#include "core/png_fast.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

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

struct Strip {
  std::uint32_t first_row = 0;
  std::uint32_t rows = 0;
  std::vector<std::uint8_t> deflated;
  std::uint32_t adler = 1;
  std::size_t filtered_length = 0;
  std::string error;
};

// Filtered UI content is mostly zeros; noise and photos leave little more than the zeros of
// an opaque alpha channel (a quarter of the bytes).
bool looks_flat(const std::vector<std::uint8_t>& data) {
  std::size_t zeros = 0;
  for (std::uint8_t b : data) zeros += b == 0;
  return zeros * 3 > data.size();
}

void deflate_strip(const std::uint8_t* rgba, std::size_t row_bytes, const Options& options,
                   bool last, Strip& strip) {
  std::size_t line = row_bytes + 1;
  std::vector<std::uint8_t> filtered(line * strip.rows);
  for (std::uint32_t r = 0; r < strip.rows; ++r) {
    std::size_t y = strip.first_row + r;
    const std::uint8_t* row = rgba + y * row_bytes;
    const std::uint8_t* prev = y == 0 ? nullptr : row - row_bytes;
    filter_row(options.filter, row, prev, row_bytes, filtered.data() + r * line);
  }
  strip.filtered_length = filtered.size();
  strip.adler = libdeflate_adler32(1, filtered.data(), filtered.size());

  z_stream z{};
  int strategy = Z_DEFAULT_STRATEGY;
  if (options.strategy == Strategy::Rle ||
      (options.strategy == Strategy::Auto && !looks_flat(filtered)))
    strategy = Z_HUFFMAN_ONLY;
  if (deflateInit2(&z, options.level, Z_DEFLATED, -15, 8, strategy) != Z_OK) {
    strip.error = "PNG encoding failed: the compressor could not start";
    return;
  }
  // Room for the worst case plus the flush marker.
  strip.deflated.resize(deflateBound(&z, filtered.size()) + 64);
  z.next_in = filtered.data();
  z.avail_in = static_cast<uInt>(filtered.size());
  z.next_out = strip.deflated.data();
  z.avail_out = static_cast<uInt>(strip.deflated.size());
  // With room for the bound, one call consumes everything.
  int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  bool done = z.avail_in == 0 && (last ? rc == Z_STREAM_END : rc == Z_OK);
  strip.deflated.resize(z.total_out);
  deflateEnd(&z);
  if (!done) strip.error = "PNG encoding failed: the compressor stopped early";
}

std::uint8_t zlib_flags(int level) {
  int flevel = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
  int flg = flevel << 6;
  flg += 31 - ((0x78 * 256 + flg) % 31);
  return static_cast<std::uint8_t>(flg);
}

}  // namespace

Options default_options() {
  return Options{1, Filter::Up, Strategy::Auto, 0};
}

Result<std::vector<std::uint8_t>> encode_fast(const std::uint8_t* rgba, std::size_t length,
                                              std::uint32_t width, std::uint32_t height,
                                              const Options& options) {
  if (width == 0 || height == 0) return fail("A PNG image needs at least one pixel");
  if (width > 0x7fffffffu || height > 0x7fffffffu) return fail("The image is too large for PNG");
  std::uint64_t row_bytes = std::uint64_t{width} * 4;
  if (row_bytes * height != length) return fail("The image buffer does not match its size");
  // Keeps every strip, and so every chunk, far below the 2^31 chunk limit.
  if (row_bytes + 1 > (1u << 30)) return fail("The image is too large for PNG");
  if (options.level < 0 || options.level > 9) return fail("PNG compression level out of range");

  std::size_t rows_per_strip =
      std::max<std::size_t>(1, kStripBytes / static_cast<std::size_t>(row_bytes));
  std::size_t strip_count = (height + rows_per_strip - 1) / rows_per_strip;
  std::vector<Strip> strips(strip_count);
  for (std::size_t i = 0; i < strip_count; ++i) {
    strips[i].first_row = static_cast<std::uint32_t>(i * rows_per_strip);
    strips[i].rows = static_cast<std::uint32_t>(
        std::min<std::size_t>(rows_per_strip, height - strips[i].first_row));
  }

  unsigned threads = options.threads ? options.threads : std::thread::hardware_concurrency();
  threads = static_cast<unsigned>(std::clamp<std::size_t>(threads, 1, strip_count));
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < strip_count;)
      deflate_strip(rgba, static_cast<std::size_t>(row_bytes), options, i + 1 == strip_count,
                    strips[i]);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();

  std::size_t total = 8 + 25 + 12 + 12 + 2 + 4;
  for (const auto& s : strips) {
    if (!s.error.empty()) return fail(s.error);
    total += s.deflated.size() + 12;
  }
  std::vector<std::uint8_t> out;
  out.reserve(total);
  out.insert(out.end(), std::begin(kSignature), std::end(kSignature));

  std::vector<std::uint8_t> ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  ihdr.insert(ihdr.end(),
              {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filtering, no interlace
  put_chunk(out, "IHDR", ihdr.data(), ihdr.size());

  const std::uint8_t header[2] = {0x78, zlib_flags(options.level)};
  put_chunk(out, "IDAT", header, sizeof header);
  uLong adler = 1;
  for (const auto& s : strips) {
    put_chunk(out, "IDAT", s.deflated.data(), s.deflated.size());
    adler = adler32_combine(adler, s.adler, static_cast<z_off_t>(s.filtered_length));
  }
  std::vector<std::uint8_t> trailer;
  put32(trailer, static_cast<std::uint32_t>(adler));
  put_chunk(out, "IDAT", trailer.data(), trailer.size());
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

}  // namespace tess::png
