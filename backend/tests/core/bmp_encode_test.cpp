/*
 * Checks the BMP encoder in two ways: byte for byte against a header built by hand, and by handing
 * its files to other decoders. The byte tests settle the header, channel order and row order of
 * the layouts, and the refusals. The decoder tests write each encoded picture to a temporary
 * folder, run an outside program on it and compare the pixels that come back with the source, so
 * they need ImageMagick, Python with GdkPixbuf and WebKitGTK on the machine.
 */
#include "core/bmp_encode.hpp"

#include <gtest/gtest.h>

#include <string>

#include "harness/harness.hpp"
#include "test_pictures.hpp"

namespace tess::bmp {
namespace {

using namespace tess::test;

const std::vector<std::uint8_t> kTwoByOne = {1, 2, 3, 4, 5, 6, 7, 8};

// Builds the 122 bytes that precede the pixels of a 2 x 1 picture: 14 of file header and 108 of
// BITMAPV4HEADER, numbers little-endian. The list holds the first 54, so the masks appended next
// land at their fixed place; the inserts can't be reordered.
std::vector<std::uint8_t> expected_header(Layout layout) {
  std::vector<std::uint8_t> h = {
      'B',  'M',  0,  0, 0,    0,           // file size, filled below
      0,    0,    0,  0,                    // reserved
      0,    0,    0,  0,                    // pixel offset, filled below
      108,  0,    0,  0,                    // BITMAPV4HEADER
      2,    0,    0,  0,                    // width
      0,    0,    0,  0,                    // height, filled below
      1,    0,    32, 0,                    // planes, bits a pixel
      3,    0,    0,  0,                    // BI_BITFIELDS
      8,    0,    0,  0,                    // pixel bytes
      0x13, 0x0b, 0,  0, 0x13, 0x0b, 0, 0,  // 2835 pixels a metre
      0,    0,    0,  0, 0,    0,    0, 0,  // palette counts
  };
  const std::uint8_t offset = 122;
  // 122 + 8 = 130 still fits one byte, so the higher bytes of the size stay 0.
  h[2] = static_cast<std::uint8_t>(offset + 8);
  h[10] = offset;
  if (layout == Layout::Frozen) {
    // As a 32-bit word the red mask is 0x000000ff, the first byte in memory, so RGBA pixels are
    // stored unchanged.
    const std::uint8_t masks[] = {0xff, 0, 0, 0, 0, 0xff, 0, 0, 0, 0, 0xff, 0};
    h.insert(h.end(), std::begin(masks), std::end(masks));
    h[22] = 0xff, h[23] = 0xff, h[24] = 0xff, h[25] = 0xff;  // height -1: top to bottom
  } else {
    // Here red is 0x00ff0000, the third byte in memory, which makes the file order B, G, R, A.
    const std::uint8_t masks[] = {0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0};
    h.insert(h.end(), std::begin(masks), std::end(masks));
    h[22] = 1;
  }
  const std::uint8_t alpha_and_space[] = {0, 0, 0, 0xff, 'B', 'G', 'R', 's'};
  h.insert(h.end(), std::begin(alpha_and_space), std::end(alpha_and_space));
  h.resize(offset, 0);  // endpoints and gamma
  return h;
}

TEST(BmpEncode, ExactBytes) {
  struct Case {
    Layout layout;
    std::vector<std::uint8_t> pixels;
  } cases[] = {
      {Layout::Portable, {3, 2, 1, 4, 7, 6, 5, 8}},  // B, G, R, A
      {Layout::Frozen, kTwoByOne},                   // as in memory
  };
  for (const auto& c : cases) {
    auto bmp = encode(kTwoByOne.data(), kTwoByOne.size(), 2, 1, c.layout);
    ASSERT_TRUE(bmp.ok()) << bmp.error();
    auto want = expected_header(c.layout);
    want.insert(want.end(), c.pixels.begin(), c.pixels.end());
    EXPECT_EQ(*bmp, want) << "layout " << int(c.layout);
  }
}

TEST(BmpEncode, PortableRowsRunBottomToTop) {
  // 1 x 2: the bottom row comes first in the file.
  const std::vector<std::uint8_t> rgba = {10, 20, 30, 40, 50, 60, 70, 80};
  auto bmp = encode(rgba.data(), rgba.size(), 1, 2, Layout::Portable);
  ASSERT_TRUE(bmp.ok());
  const std::vector<std::uint8_t> pixels(bmp->begin() + 122, bmp->end());
  EXPECT_EQ(pixels, (std::vector<std::uint8_t>{70, 60, 50, 80, 30, 20, 10, 40}));
}

TEST(BmpEncode, RefusesBadInput) {
  // Lengths of 0 single out the check under test. With a side of 0 the length does match, so the
  // pixel count must be what is refused. In the last two cases width * height * 4 wraps to 0 in 32
  // bits and would seem to match; the size limit has to be found in wider arithmetic, and reported
  // ahead of the length mismatch.
  struct Case {
    std::size_t length;
    std::uint32_t width, height;
    const char* text;
  } cases[] = {
      {7, 2, 1, "The image buffer does not match its size"},
      {0, 0, 1, "A BMP image needs at least one pixel"},
      {0, 1, 0, "A BMP image needs at least one pixel"},
      {0, 32768, 32768, "The image is too large for BMP"},  // 4 GiB of pixels
      {0, 0x80000000u, 1, "The image is too large for BMP"},
  };
  for (const auto& c : cases) {
    auto r = encode(kTwoByOne.data(), c.length, c.width, c.height, Layout::Portable);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.text);
  }
}

// Indexed by the value of Layout, so the names must stay in the order of its enumerators.
const char* kLayoutNames[] = {"portable", "frozen"};

// The readers that must accept both layouts: ImageMagick and gdk-pixbuf.
TEST(BmpEncode, ReadersDecodeBothLayouts) {
  const Picture p = ui_picture(23, 7);
  TempDir dir;
  for (Layout layout : {Layout::Portable, Layout::Frozen}) {
    std::string name = kLayoutNames[int(layout)];
    auto bmp = encode(p, layout);
    ASSERT_TRUE(bmp.ok());
    std::string path = dir / (name + ".bmp");
    write_file(path, std::string(bmp->begin(), bmp->end()));
    std::string want(p.rgba.begin(), p.rgba.end());

    int status = -1;
    std::string magick = run_capture({"/usr/bin/convert", path, "-depth", "8", "RGBA:-"}, &status);
    EXPECT_EQ(status, 0) << name;
    // Compared outside the macro, so that a mismatch prints a byte count instead of two binary
    // strings.
    EXPECT_TRUE(magick == want) << name << ": ImageMagick read " << magick.size() << " bytes";

    // Rows of a pixbuf may be padded to its rowstride, so the script cuts width * 4 bytes from
    // each before joining them.
    const char* pixbuf_script =
        "import sys, gi\n"
        "gi.require_version('GdkPixbuf', '2.0')\n"
        "from gi.repository import GdkPixbuf\n"
        "p = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])\n"
        "assert p.get_has_alpha() and p.get_n_channels() == 4\n"
        "b = p.get_pixels(); s = p.get_rowstride(); w = p.get_width()\n"
        "sys.stdout.buffer.write(b''.join(b[y*s:y*s+w*4] for y in range(p.get_height())))\n";
    std::string pixbuf = run_capture({"/usr/bin/python3", "-c", pixbuf_script, path}, &status);
    EXPECT_EQ(status, 0) << name;
    EXPECT_TRUE(pixbuf == want) << name << ": gdk-pixbuf read " << pixbuf.size() << " bytes";
  }
}

// The overlay page shows the frozen screen in a WebKitGTK view: both layouts must decode there.
TEST(BmpEncode, WebKitDecodesBothLayouts) {
  // Opaque but for one half-transparent pixel, which the canvas stores premultiplied.
  Picture p = ui_picture(5, 3);
  for (std::size_t i = 3; i < p.rgba.size(); i += 4) p.rgba[i] = 255;
  // Pixel 4, the last of the top row: bytes 16 to 19.
  std::uint8_t* half = &p.rgba[4 * 4];
  half[0] = 200, half[1] = 100, half[2] = 50, half[3] = 128;
  XServer x(320, 240);
  ScopedEnv dmabuf("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  TempDir dir;
  for (Layout layout : {Layout::Portable, Layout::Frozen}) {
    std::string name = kLayoutNames[int(layout)];
    auto bmp = encode(p, layout);
    ASSERT_TRUE(bmp.ok());
    std::string path = dir / (name + ".bmp");
    write_file(path, std::string(bmp->begin(), bmp->end()));
    int status = -1;
    std::string out = run_capture(
        {"/usr/bin/python3", source_dir() + "/backend/tests/core/webkit_decode.py", path, "5", "3"},
        &status);
    ASSERT_EQ(status, 0) << name << ": " << out;
    ASSERT_TRUE(out.starts_with("ok:")) << name << ": " << out;
    std::vector<int> got;
    // Reads the comma-separated channel values after the three characters of "ok:", up to the end
    // of the line.
    for (std::size_t at = 3; at < out.size();) {
      std::size_t end = out.find_first_of(",\n", at);
      got.push_back(std::stoi(out.substr(at, end - at)));
      // Without this stop a missing final newline would make end + 1 wrap to 0 and start the scan
      // over at the prefix.
      if (end == std::string::npos || out[end] == '\n') break;
      at = end + 1;
    }
    ASSERT_EQ(got.size(), p.rgba.size()) << name;
    // Opaque pixels must match exactly. Pixel 4 loses precision when premultiplied: 200 at alpha
    // 128 is stored as 100, which comes back as about 199, hence the tolerance of 2.
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], p.rgba[i], i / 4 == 4 ? 2 : 0) << name << " byte " << i;
  }
}

}  // namespace
}  // namespace tess::bmp
