/*
 * Feeds the BMP, PNG and by-extension decoders with small files built in memory and compares the
 * resulting RGBA bytes or the exact error text. BMP files are assembled byte by byte, so that
 * headers can be wrong on purpose, while PNG files come from libpng's own writer. The last test
 * writes both kinds to a temporary folder to show how the file name selects the decoder.
 */
#include "core/image_decode.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "harness/harness.hpp"

namespace tess::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores the low byte first, as BMP fields require: 0x1234 becomes 0x34, 0x12. The caller must
// have sized the buffer already.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = v & 255, b[at + 1] = (v >> 8) & 255;
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 255;
}

// A BMP with the given header size, masks (when compression is 3 or 6) and raw rows.
Bytes bmp(std::int32_t w, std::int32_t h, int bpp, std::uint32_t compression, std::uint32_t header,
          const std::vector<std::uint32_t>& masks, const Bytes& rows) {
  // Only the 40-byte header has its masks appended behind it. In the 124-byte header they are part
  // of the header itself, and both layouts put the first mask at file offset 54 (14 + 40).
  std::size_t extra = header == 40 && compression != 0 ? masks.size() * 4 : 0;
  // Three masks after a 40-byte header give 14 + 40 + 12 = 66; the 124-byte header gives 138.
  std::size_t data_at = 14 + header + extra;
  // Room for the fields below even when the declared header is shorter.
  Bytes b(std::max<std::size_t>(data_at, 54 + masks.size() * 4), 0);
  b[0] = 'B', b[1] = 'M';
  put32(b, 2, static_cast<std::uint32_t>(data_at + rows.size()));
  // Decoders find the pixels through this offset, so it must agree with where the rows are
  // appended below.
  put32(b, 10, static_cast<std::uint32_t>(data_at));
  put32(b, 14, header);
  put32(b, 18, static_cast<std::uint32_t>(w));
  // A negative height is stored as its two's complement and marks rows that run from top to
  // bottom.
  put32(b, 22, static_cast<std::uint32_t>(h));
  put16(b, 26, 1);
  put16(b, 28, bpp);
  put32(b, 30, compression);
  for (std::size_t i = 0; i < masks.size(); ++i) put32(b, 54 + 4 * i, masks[i]);
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

struct BmpCase {
  const char* name;
  Bytes file;
  std::uint32_t width, height;
  Bytes rgba;
};

TEST(ImageDecode, BmpVariants) {
  // File pixels are in blue, green, red order, so {1, 2, 3} must come out as {3, 2, 1}. Alpha is
  // taken from the file only if a mask names it: the V5 case keeps 128, while three masks alone
  // give 255. In the 565 case the bytes 0x00, 0xF8 form 0xF800, which is full red.
  const BmpCase cases[] = {
      // 3 pixels of 24 bits: each row padded from 9 to 12 bytes; bottom row first.
      {"24-bit bottom-up",
       bmp(3, 2, 24, 0, 40, {}, {1,  2,  3,  4,  5,  6,  7,  8,  9,  0xEE, 0xEE, 0xEE,  //
                                 10, 11, 12, 13, 14, 15, 16, 17, 18, 0xEE, 0xEE, 0xEE}),
       3,
       2,
       {12, 11, 10, 255, 15, 14, 13, 255, 18, 17, 16, 255,  //
        3,  2,  1,  255, 6,  5,  4,  255, 9,  8,  7,  255}},
      // A plain 32-bit file carries no alpha: the fourth byte is not trusted.
      {"32-bit top-down",
       bmp(2, -1, 32, 0, 40, {}, {1, 2, 3, 0, 4, 5, 6, 0}),
       2,
       1,
       {3, 2, 1, 255, 6, 5, 4, 255}},
      {"32-bit V5 with alpha mask",
       bmp(1, 1, 32, 3, 124, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, {1, 2, 3, 128}),
       1,
       1,
       {3, 2, 1, 128}},
      {"32-bit masks after a 40-byte header",
       bmp(1, 1, 32, 3, 40, {0x000000FF, 0x0000FF00, 0x00FF0000}, {1, 2, 3, 4}),
       1,
       1,
       {1, 2, 3, 255}},
      // 5-6-5: full-scale values widen to 255, so white stays white.
      {"16-bit 565",
       bmp(2, 1, 16, 3, 40, {0xF800, 0x07E0, 0x001F}, {0xFF, 0xFF, 0x00, 0xF8}),
       2,
       1,
       {255, 255, 255, 255, 255, 0, 0, 255}},
      {"16-bit plain 555", bmp(1, 1, 16, 0, 40, {}, {0x1F, 0x00, 0, 0}), 1, 1, {0, 0, 255, 255}},
  };
  for (const auto& c : cases) {
    auto picture = decode_bmp(c.file);
    ASSERT_TRUE(picture.ok()) << c.name << ": " << picture.error();
    EXPECT_EQ(picture->width, c.width) << c.name;
    EXPECT_EQ(picture->height, c.height) << c.name;
    EXPECT_EQ(picture->rgba, c.rgba) << c.name;
  }
}

TEST(ImageDecode, BmpRefusals) {
  // Two 24-bit pixels take 6 bytes, padded to 8 per row, so two rows need 16 bytes.
  Bytes good = bmp(2, 2, 24, 0, 40, {}, Bytes(16, 0));
  Bytes bad_magic = good;
  bad_magic[0] = 'X';
  // Dropping a single byte from the end is enough to make the last stored row incomplete.
  Bytes truncated(good.begin(), good.end() - 1);
  const std::pair<Bytes, const char*> cases[] = {
      {bad_magic, "not a BMP file"},
      {Bytes{'B', 'M'}, "not a BMP file"},
      {truncated, "truncated BMP pixel data"},
      {bmp(2, 2, 8, 0, 40, {}, Bytes(16, 0)), "unsupported BMP bit depth 8"},
      {bmp(2, 2, 24, 1, 40, {}, Bytes(16, 0)), "compressed BMP files are not supported"},
      {bmp(0, 2, 24, 0, 40, {}, {}), "invalid BMP dimensions"},
      {bmp(2, 2, 32, 3, 40, {0xF0F0, 0xFF00, 0xFF}, Bytes(16, 0)), "invalid BMP colour masks"},
      {bmp(2, 2, 24, 0, 12, {}, Bytes(16, 0)), "unsupported BMP header"},
      // A size whose pixel count would exhaust memory is refused before any allocation.
      {bmp(0x7FFFFFFF, 0x7FFFFFFF, 32, 0, 40, {}, {}), "the BMP image is too large"},
  };
  // The expected text doubles as the case's label in the failure message.
  for (const auto& [file, text] : cases) {
    auto picture = decode_bmp(file);
    ASSERT_FALSE(picture.ok()) << text;
    EXPECT_EQ(picture.error(), text);
  }
}

Bytes png_of(std::uint32_t w, std::uint32_t h, png_uint_32 format, const Bytes& pixels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = format;
  png_alloc_size_t size = 0;
  // With no output buffer libpng only reports the size needed; the second call then writes into a
  // buffer of that size.
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
  Bytes out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
  // The second call sets size to the bytes really written, so anything beyond them is cut off.
  out.resize(size);
  return out;
}

TEST(ImageDecode, PngToRgba) {
  // RGB without alpha gains alpha 255; RGBA keeps its alpha.
  auto rgb = decode_png(png_of(2, 1, PNG_FORMAT_RGB, {10, 20, 30, 40, 50, 60}));
  ASSERT_TRUE(rgb.ok()) << rgb.error();
  EXPECT_EQ(rgb->rgba, (Bytes{10, 20, 30, 255, 40, 50, 60, 255}));
  auto rgba = decode_png(png_of(1, 2, PNG_FORMAT_RGBA, {1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_TRUE(rgba.ok()) << rgba.error();
  EXPECT_EQ(rgba->width, 1u);
  EXPECT_EQ(rgba->height, 2u);
  EXPECT_EQ(rgba->rgba, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(ImageDecode, BrokenPngGivesLibraryText) {
  Bytes file = png_of(4, 4, PNG_FORMAT_RGB, Bytes(48, 7));
  // The signature and the IHDR chunk take 8 + 25 = 33 bytes, so cutting at 40 leaves a valid start
  // and breaks off within the next chunk.
  Bytes cut(file.begin(), file.begin() + 40);
  auto picture = decode_png(cut);
  ASSERT_FALSE(picture.ok());
  // Only the presence of a message is checked, as its wording belongs to libpng.
  EXPECT_FALSE(picture.error().empty());
  auto junk = decode_png(Bytes{1, 2, 3});
  ASSERT_FALSE(junk.ok());
  EXPECT_FALSE(junk.error().empty());
}

TEST(ImageDecode, FileFormatFollowsExtension) {
  test::TempDir dir;
  Bytes png = png_of(1, 1, PNG_FORMAT_RGB, {9, 8, 7});
  // The same pixel as in the PNG, with its channels reversed and one byte of row padding, so both
  // files must decode alike.
  Bytes bmp1 = bmp(1, 1, 24, 0, 40, {}, {7, 8, 9, 0});
  test::write_file(dir / "shot.PNG", std::string(png.begin(), png.end()));
  test::write_file(dir / "frame.bmp", std::string(bmp1.begin(), bmp1.end()));
  // The extension decides, not the contents.
  test::write_file(dir / "png-inside.bmp", std::string(png.begin(), png.end()));
  // Valid PNG data under an unsupported extension must still be refused.
  test::write_file(dir / "shot.jpg", std::string(png.begin(), png.end()));

  auto a = decode_file(dir / "shot.PNG");
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a->rgba, (Bytes{9, 8, 7, 255}));
  auto b = decode_file(dir / "frame.bmp");
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(b->rgba, (Bytes{9, 8, 7, 255}));

  auto c = decode_file(dir / "png-inside.bmp");
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error(), "not a BMP file");
  auto d = decode_file(dir / "shot.jpg");
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error(), "the image format of \"shot.jpg\" is not supported");
  auto e = decode_file(dir / "missing.png");
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error(), "No such file or directory");
}

}  // namespace
}  // namespace tess::image
