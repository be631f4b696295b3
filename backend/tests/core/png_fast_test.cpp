#include "core/png_fast.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <string>

#include "test_pictures.hpp"

namespace tess::png {
namespace {

using tess::test::noise_picture;
using tess::test::ui_picture;

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Walks the chunks, checks every CRC, and answers the joined IDAT payload.
std::vector<std::uint8_t> idat_stream(const std::vector<std::uint8_t>& file) {
  std::vector<std::uint8_t> idat;
  std::size_t at = 8;
  std::string last;
  while (at + 12 <= file.size()) {
    std::uint32_t len = be32(&file[at]);
    std::string type(file.begin() + at + 4, file.begin() + at + 8);
    EXPECT_LE(at + 12 + len, file.size());
    uLong crc = crc32(0, &file[at + 4], len + 4);
    EXPECT_EQ(crc, be32(&file[at + 8 + len])) << type;
    if (type == "IDAT") idat.insert(idat.end(), &file[at + 8], &file[at + 8] + len);
    last = type;
    at += 12 + len;
  }
  EXPECT_EQ(at, file.size());
  EXPECT_EQ(last, "IEND");
  return idat;
}

// Decodes with libpng into RGBA.
std::vector<std::uint8_t> decode(const std::vector<std::uint8_t>& file, std::uint32_t& w,
                                 std::uint32_t& h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    ADD_FAILURE() << image.message;
    return {};
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    ADD_FAILURE() << image.message;
    return {};
  }
  w = image.width;
  h = image.height;
  return pixels;
}

void expect_round_trip(const Picture& p, const Options& o, const std::string& what) {
  auto png = encode_fast(p, o);
  ASSERT_TRUE(png.ok()) << what << ": " << png.error();
  const auto& f = *png;
  ASSERT_GT(f.size(), 33u);
  EXPECT_EQ(f[24], 8) << what;  // bit depth
  EXPECT_EQ(f[25], 6) << what;  // colour type RGBA

  // zlib checks the joined stream and its combined Adler-32.
  auto stream = idat_stream(f);
  std::vector<std::uint8_t> raw(std::size_t{p.height} * (1 + std::size_t{p.width} * 4) + 1);
  uLongf raw_len = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &raw_len, stream.data(), stream.size()), Z_OK) << what;
  EXPECT_EQ(raw_len, raw.size() - 1) << what;

  std::uint32_t w = 0, h = 0;
  auto pixels = decode(f, w, h);
  EXPECT_EQ(w, p.width) << what;
  EXPECT_EQ(h, p.height) << what;
  EXPECT_TRUE(pixels == p.rgba) << what;
}

TEST(PngFast, RoundTripsEveryFilterAndStrategy) {
  // 300 x 1000 is 1.2 MB: several strips, so the sync flushes and the Adler join are used.
  const Picture pictures[] = {noise_picture(1, 1), noise_picture(3, 2), noise_picture(37, 29),
                              ui_picture(300, 1000), noise_picture(300, 1000)};
  const Filter filters[] = {Filter::None,    Filter::Sub,   Filter::Up,
                            Filter::Average, Filter::Paeth, Filter::Adaptive};
  for (const auto& p : pictures)
    for (Filter f : filters)
      for (Strategy s :
           {Strategy::Default, Strategy::Rle, Strategy::Auto, Strategy::Huffman, Strategy::Small}) {
        Options o{1, f, s, 0};
        expect_round_trip(p, o,
                          std::to_string(p.width) + "x" + std::to_string(p.height) + " filter " +
                              std::to_string(int(f)) + " strategy " + std::to_string(int(s)));
      }
}

TEST(PngFast, LevelsAndThreadCountsRoundTrip) {
  const Picture p = ui_picture(640, 900);
  for (int level : {0, 1, 6, 9})
    for (unsigned threads : {1u, 2u, 8u})
      expect_round_trip(p, Options{level, Filter::Up, Strategy::Default, threads},
                        "level " + std::to_string(level) + " threads " + std::to_string(threads));
}

TEST(PngFast, OneColumnTallImageSplitsIntoStrips) {
  expect_round_trip(noise_picture(1, 140000), default_options(), "1x140000");
}

// Strips of a few rows, heights that leave a short last strip, strips smaller than a row,
// and more threads than strips: every strip join must stay one valid stream.
TEST(PngFast, OddStripBoundariesRoundTrip) {
  const struct {
    std::uint32_t width, height;
    std::size_t strip_bytes;
    Strategy strategy;
  } cases[] = {
      {37, 29, 1, Strategy::Auto},                        // one row a strip
      {37, 29, 3 * (37 * 4 + 1), Strategy::Auto},         // 3 rows: the last strip has 2
      {37, 29, 3 * (37 * 4 + 1) - 1, Strategy::Default},  // just under 3 rows: 2 a strip
      {64, 7, 64 * 4 * 7 * 2, Strategy::Huffman},         // one strip for all
      {5, 200, 4 * (5 * 4 + 1), Strategy::Rle},
  };
  for (const auto& c : cases)
    for (unsigned threads : {1u, 3u, 16u}) {
      Options o = default_options();
      o.strategy = c.strategy, o.threads = threads, o.strip_bytes = c.strip_bytes;
      std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " strips of " +
                         std::to_string(c.strip_bytes) + " bytes, " + std::to_string(threads) +
                         " threads";
      expect_round_trip(noise_picture(c.width, c.height), o, "noise " + what);
      expect_round_trip(ui_picture(c.width, c.height), o, "ui " + what);
    }
}

// The file reaches the sink in pieces whose join is the whole PNG; a refused piece stops the
// encoding with the sink's text.
TEST(PngFast, StreamsToTheSinkAndStopsOnItsError) {
  const Picture p = noise_picture(300, 1000);
  Options o = default_options();
  o.strip_bytes = 64 * 1024;
  auto whole = encode_fast(p, o);
  ASSERT_TRUE(whole.ok());
  std::vector<std::uint8_t> joined;
  std::size_t pieces = 0;
  auto ok = encode_fast_to(
      p.rgba.data(), p.rgba.size(), p.width, p.height,
      [&](const std::uint8_t* data, std::size_t size) -> Status {
        joined.insert(joined.end(), data, data + size);
        ++pieces;
        return {};
      },
      o);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_TRUE(joined == *whole);
  EXPECT_GT(pieces, 10u);  // head, the strips, tail

  for (std::size_t refuse : {std::size_t{0}, std::size_t{4}, pieces - 1}) {
    std::size_t calls = 0;
    auto s = encode_fast_to(
        p.rgba.data(), p.rgba.size(), p.width, p.height,
        [&](const std::uint8_t*, std::size_t) -> Status {
          if (calls++ == refuse) return fail("Disk quota exceeded");
          return {};
        },
        o);
    ASSERT_FALSE(s.ok()) << "refused piece " << refuse;
    EXPECT_EQ(s.error(), "Disk quota exceeded");
    EXPECT_EQ(calls, refuse + 1) << "pieces offered after the refusal";
  }
}

// Our own matching coder must stay close to zlib's level 1 on UI content (a one-probe greedy
// parse was 1.4 times larger on this periodic picture), and the Huffman coder near 8 bits a
// byte on noise.
TEST(PngFast, DefaultsCompressLikeZlibLevel1) {
  const struct {
    const char* what;
    Picture picture;
    double most;  // size against zlib's
  } cases[] = {
      {"ui", ui_picture(640, 900), 1.25},
      {"noise", noise_picture(300, 400), 1.02},
  };
  for (const auto& c : cases) {
    auto ours = encode_fast(c.picture, default_options());
    auto zlib = encode_fast(c.picture, Options{1, Filter::Up, Strategy::Default, 0});
    ASSERT_TRUE(ours.ok() && zlib.ok()) << c.what;
    EXPECT_LE(double(ours->size()), c.most * double(zlib->size()))
        << c.what << ": " << ours->size() << " against " << zlib->size();
    std::printf("%s: %zu bytes, zlib level 1 %zu\n", c.what, ours->size(), zlib->size());
  }
}

// libpng as most programs call it: zlib's default level and libpng's own filter choice.
std::size_t usual_png_size(const Picture& p) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp s, png_bytep data, png_size_t n) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(s));
        v->insert(v->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, p.width, p.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < p.height; ++y)
    png_write_row(png, &p.rgba[std::size_t{y} * p.width * 4]);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out.size();
}

// A file the user keeps is no larger than libpng's at its defaults, the file most programs
// write, on desktop, grainy wallpaper and noise screens (the fast defaults are about 1.7 times
// that on desktops), and noise costs no more than with the fast defaults.
TEST(PngFast, SmallOptionsMatchTheUsualWritersOnDesktops) {
  const struct {
    const char* what;
    Picture picture;
  } cases[] = {{"desktop 1920x1080", tess::test::desktop_picture(1920, 1080)},
               {"desktop 1280x2000", tess::test::desktop_picture(1280, 2000)},
               {"grainy wallpaper 1920x1080", tess::test::desktop_picture(1920, 1080, 2)},
               {"noise screen 1920x1080", tess::test::opaque_noise_picture(1920, 1080)},
               {"ui", ui_picture(640, 900)}};
  for (const auto& c : cases) {
    expect_round_trip(c.picture, small_options(), c.what);
    auto small = encode_fast(c.picture, small_options());
    ASSERT_TRUE(small.ok()) << c.what;
    std::size_t usual = usual_png_size(c.picture);
    EXPECT_LE(small->size(), usual) << c.what;
    std::printf("%s: %zu bytes, libpng's defaults %zu\n", c.what, small->size(), usual);
  }
  const Picture noise = noise_picture(300, 400);
  auto small = encode_fast(noise, small_options());
  auto fast = encode_fast(noise, default_options());
  ASSERT_TRUE(small.ok() && fast.ok());
  EXPECT_LE(double(small->size()), 1.01 * double(fast->size()));
}

// The saved file's settings across sizes and contents: one pixel, odd widths, a picture
// smaller than one strip, heights on and just past a strip boundary, and a column so narrow
// that the rows before a strip that fill its window span several strips.
TEST(PngFast, SmallOptionsRoundTripEverySizeAndContent) {
  const Options o = small_options();
  const auto strip_rows = [&](std::uint32_t width) {
    return static_cast<std::uint32_t>(o.strip_bytes / (std::size_t{width} * 4 + 1));
  };
  const struct {
    std::uint32_t width, height;
    const char* what;
  } sizes[] = {
      {1, 1, "one pixel"},
      {3, 2, "3x2"},
      {37, 29, "odd width, smaller than a strip"},
      {1001, 3, "odd wide rows"},
      {1024, strip_rows(1024), "exactly one strip"},
      {1024, strip_rows(1024) + 1, "one row past a strip"},
      {1023, 2 * strip_rows(1023) + 1, "two strips and a row"},
      {1, 140000, "1 pixel wide"},
  };
  for (const auto& s : sizes) {
    const struct {
      const char* kind;
      Picture picture;
    } contents[] = {
        {"noise", noise_picture(s.width, s.height)},
        {"opaque noise", tess::test::opaque_noise_picture(s.width, s.height)},
        {"ui", ui_picture(s.width, s.height)},
        {"grainy desktop", tess::test::desktop_picture(s.width, s.height, 2)},
    };
    for (const auto& c : contents)
      expect_round_trip(c.picture, o,
                        std::string(s.what) + " " + std::to_string(s.width) + "x" +
                            std::to_string(s.height) + " " + c.kind);
  }
}

// Strips of one row, each row the same random bytes: only a strip that sees the rows before
// it can code its row as a repeat. A wrong dictionary would also show as wrong pixels.
TEST(PngFast, PrimedStripsReachBackAcrossStripStarts) {
  Picture p = noise_picture(64, 1);
  Picture rows{{}, 64, 200};
  for (std::uint32_t y = 0; y < rows.height; ++y)
    rows.rgba.insert(rows.rgba.end(), p.rgba.begin(), p.rgba.end());
  Options o{6, Filter::None, Strategy::Default, 3, 64 * 4 + 1};
  auto plain = encode_fast(rows, o);
  o.primed = true;
  expect_round_trip(rows, o, "primed one-row strips");
  auto primed = encode_fast(rows, o);
  ASSERT_TRUE(plain.ok() && primed.ok());
  EXPECT_LT(primed->size() * 4, plain->size()) << primed->size() << " against " << plain->size();
}

TEST(PngFast, DefaultsRoundTrip) {
  expect_round_trip(ui_picture(97, 61), default_options(), "defaults");
}

TEST(PngFast, RefusesBadInput) {
  struct Case {
    std::size_t length;
    std::uint32_t width, height;
    int level;
    const char* text;
  } cases[] = {
      {15, 2, 2, 1, "The image buffer does not match its size"},
      {17, 2, 2, 1, "The image buffer does not match its size"},
      {0, 0, 5, 1, "A PNG image needs at least one pixel"},
      {0, 5, 0, 1, "A PNG image needs at least one pixel"},
      {16, 2, 2, 10, "PNG compression level out of range"},
      {16, 2, 2, -1, "PNG compression level out of range"},
  };
  std::vector<std::uint8_t> bytes(32);
  for (const auto& c : cases) {
    auto r = encode_fast(bytes.data(), c.length, c.width, c.height, Options{c.level});
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.text);
  }
}

}  // namespace
}  // namespace tess::png
