// In-process encoder timings on screen-sized pictures. libpng at level 1 with the Up filter
// runs beside our writer as the reference; file sizes are reported as counters.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/bmp_encode.hpp"
#include "core/deflate_huffman.hpp"
#include "core/frame_cache.hpp"
#include "core/png_fast.hpp"
#include "core/webp_encode.hpp"
#include "screens.hpp"

namespace tess::bench {
namespace {

// Times our PNG, WebP and BMP encoders, libpng, two Huffman-only coders and the frozen-screen
// cache write on generated pictures. Each benchmark takes its input from a store filled on first
// use, encodes it once per iteration and sets a label built from its numeric arguments. The
// picture encoders also pass their last output size to a shared report, so their speed and ratio
// can be compared directly. Arguments travel as plain integers, and their order in a registration
// must match the positions the benchmark reads.
const Picture& screen(int kind, int big) {
  static std::map<int, Picture> cache;
  // Kinds 0 and 1 with sizes 0 and 1 give the keys 0 to 3. Map references stay valid when later
  // pictures are added, so callers may keep theirs.
  int key = kind * 2 + big;
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  std::uint32_t w = big ? 3840 : 1920, h = big ? 2160 : 1080;
  return cache[key] = kind == 0 ? noise_screen(w, h) : desktop_screen(w, h);
}

const char* kKinds[] = {"noise", "desktop"};
// Indexed by the same number that is cast to png::Filter, so the names must stay in that enum's
// order.
const char* kFilters[] = {"none", "sub", "up", "avg", "paeth", "adaptive"};

// Throughput counts raw RGBA bytes, not encoded ones, so a smaller file does not look slower. A
// full HD picture has 1920 * 1080 * 4 = 8,294,400 bytes; an output of 2,073,600 would give a ratio
// of 0.25.
void report(benchmark::State& state, const Picture& p, std::size_t size) {
  state.counters["MB_out"] = double(size) / 1e6;
  state.counters["ratio"] = double(size) / double(p.rgba.size());
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(p.rgba.size()));
}

// args: kind, big, level, filter, strategy, threads
void BM_PngFast(benchmark::State& state) {
  // Fetched before the loop, so that generating the picture stays out of the timing.
  const Picture& p = screen(int(state.range(0)), int(state.range(1)));
  png::Options o{int(state.range(2)), png::Filter(state.range(3)), png::Strategy(state.range(4)),
                 unsigned(state.range(5))};
  std::size_t size = 0;
  for (auto _ : state) {
    auto r = png::encode_fast(p, o);
    if (!r) state.SkipWithError(r.error().c_str());
    size = r->size();
    // Keeps the compiler from dropping an encode whose result is otherwise hardly used.
    benchmark::DoNotOptimize(r);
  }
  report(state, p, size);
  state.SetLabel(std::string(kKinds[state.range(0)]) + (state.range(1) ? " 4K " : " FHD ") + "L" +
                 std::to_string(o.level) + " " + kFilters[state.range(3)] +
                 (o.strategy == png::Strategy::Rle       ? " rle"
                  : o.strategy == png::Strategy::Auto    ? " auto"
                  : o.strategy == png::Strategy::Huffman ? " huffman"
                                                         : "") +
                 " t" + std::to_string(state.range(5)));
}

// The io pointer is the vector given to png_set_write_fn; libpng calls this repeatedly, so each
// piece is appended.
void png_write(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
// Memory needs no flushing, but the function must exist: given null, libpng may fall back to its
// own flush, which treats the io pointer as a FILE.
void png_flush(png_structp) {}

// args: kind, big, level (libpng, Up filter, one thread)
void BM_Libpng(benchmark::State& state) {
  const Picture& p = screen(int(state.range(0)), int(state.range(1)));
  std::size_t size = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a fatal error by jumping back here with a non-zero value, so this must be set
    // before the calls that follow.
    if (setjmp(png_jmpbuf(png))) {
      state.SkipWithError("libpng failed");
      break;
    }
    png_set_write_fn(png, &out, png_write, png_flush);
    png_set_compression_level(png, int(state.range(2)));
    // Fixes one filter for all rows, so libpng does not spend time choosing.
    png_set_filter(png, 0, PNG_FILTER_UP);
    png_set_IHDR(png, info, p.width, p.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are packed without padding, width * 4 bytes apart; the offset is widened before
    // multiplying.
    for (std::uint32_t y = 0; y < p.height; ++y)
      png_write_row(png, p.rgba.data() + std::size_t{y} * p.width * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    size = out.size();
    benchmark::DoNotOptimize(out);
  }
  report(state, p, size);
  state.SetLabel(std::string(kKinds[state.range(0)]) + (state.range(1) ? " 4K" : " FHD") +
                 " libpng L" + std::to_string(state.range(2)) + " up");
}

// args: kind, big, preset
void BM_Webp(benchmark::State& state) {
  const Picture& p = screen(int(state.range(0)), int(state.range(1)));
  std::size_t size = 0;
  for (auto _ : state) {
    auto r = webp::encode_lossless(p, webp::Options{int(state.range(2)), true});
    if (!r) state.SkipWithError(r.error().c_str());
    size = r->size();
    benchmark::DoNotOptimize(r);
  }
  report(state, p, size);
  state.SetLabel(std::string(kKinds[state.range(0)]) + (state.range(1) ? " 4K" : " FHD") +
                 " webp preset " + std::to_string(state.range(2)));
}

// args: kind, big, layout
void BM_Bmp(benchmark::State& state) {
  // Layout 0 is labelled portable and 1 frozen.
  const Picture& p = screen(int(state.range(0)), int(state.range(1)));
  std::size_t size = 0;
  for (auto _ : state) {
    auto r = bmp::encode(p, bmp::Layout(state.range(2)));
    size = r->size();
    benchmark::DoNotOptimize(r);
  }
  report(state, p, size);
  state.SetLabel(std::string(kKinds[state.range(0)]) + (state.range(1) ? " 4K" : " FHD") +
                 (state.range(2) ? " frozen" : " portable"));
}

// Each kind and size gets 27 combinations of level, filter and strategy, then four single-thread
// runs and two thread counts: 33, or 132 in all.
void png_grid(benchmark::internal::Benchmark* b) {
  for (int kind : {0, 1})
    for (int big : {0, 1}) {
      for (int level : {1, 2, 3})
        for (int filter : {1, 2, 5})
          for (int strategy : {0, 1, 2}) b->Args({kind, big, level, filter, strategy, 0});
      // One thread: the cost of each strategy on its own, without the spread over cores.
      for (int strategy : {0, 1, 2, 3}) b->Args({kind, big, 1, 2, strategy, 1});
      // Same level, filter and strategy as one of the single-thread runs above, so 1, 2 and 4
      // threads can be compared.
      for (int threads : {2, 4}) b->Args({kind, big, 1, 2, 2, threads});
    }
}

// Wall-clock time, because the main thread's CPU time would leave out work done on other threads.
BENCHMARK(BM_PngFast)->Apply(png_grid)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Libpng)
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 6}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Webp)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1, 2, 3, 5}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Bmp)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tess::bench

// Benchmarks registered further down still run: their static registrations finish before main
// starts.
BENCHMARK_MAIN();

namespace tess::bench {
namespace {

// The literal-only coders side by side on 8 MB of noise, one thread.
const std::vector<std::uint8_t>& noise_bytes() {
  // Built once and shared, so both coders get identical input.
  static std::vector<std::uint8_t> bytes = noise_screen(1920, 1080).rgba;
  return bytes;
}

void BM_OurHuffman(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::uint8_t> out;
    png::deflate_huffman_only(noise_bytes().data(), noise_bytes().size(), true, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(noise_bytes().size()));
}

void BM_ZlibHuffman(benchmark::State& state) {
  for (auto _ : state) {
    z_stream z{};
    // Negative window bits ask for raw deflate with no zlib header or checksum; Z_HUFFMAN_ONLY
    // turns off the search for matches.
    deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_HUFFMAN_ONLY);
    // With room for the worst case, a single deflate call with Z_FINISH can complete the stream.
    std::vector<std::uint8_t> out(deflateBound(&z, noise_bytes().size()));
    // zlib's input pointer may be declared non-const, though deflate does not write through it.
    z.next_in = const_cast<Bytef*>(noise_bytes().data());
    z.avail_in = uInt(noise_bytes().size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    deflateEnd(&z);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(noise_bytes().size()));
}

BENCHMARK(BM_OurHuffman)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibHuffman)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tess::bench

namespace tess::bench {
namespace {

// The overlay's hand-over cost inside our code: the frozen screen written to the cache.
void BM_FrozenScreenFile(benchmark::State& state) {
  const Picture& p = screen(1, int(state.range(0)));
  // A writable array, since mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/tessvane-bench-XXXXXX";
  if (!mkdtemp(dir)) state.SkipWithError("no temporary folder");
  for (auto _ : state) {
    auto path = cache_frozen_screen(dir, p.rgba.data(), p.rgba.size(), p.width, p.height);
    if (!path) state.SkipWithError(path.error().c_str());
    // Deleting the file is left out of the timing, and files do not pile up over the iterations.
    state.PauseTiming();
    std::filesystem::remove(*path);
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir);
  state.SetLabel(state.range(0) ? "4K" : "FHD");
}

BENCHMARK(BM_FrozenScreenFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tess::bench
