/*
 * Checks the way from an X server's description of its pixels to RGBA bytes. Connection setups are
 * built byte by byte and read back by channel_shifts, which turns the root visual's masks into bit
 * shifts. pixel_layout derives bytes per pixel and stride from the reply length and the pixmap
 * format; the tests then fill in byte order and shifts before converting. to_rgba runs before
 * to_rgba_in_place, because the second overwrites its input, and both must give the same bytes.
 */
#include "linux/x11_pixels.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace tess::x11 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One visual as the tables write it: its id and the three channel masks, with the class left to
// SetupBytes.
struct Visual {
  std::uint32_t id, red, green, blue;
};

// The bytes of a connection setup: screens with a root visual and depths of visuals.
class SetupBytes {
 public:
  // The added bytes are zero, so the header announces no vendor text and no formats, and XCB looks
  // for the first screen directly behind it.
  SetupBytes() { bytes_.resize(sizeof(xcb_setup_t)); }  // no vendor, no pixmap formats

  // Appends a screen, then each depth followed by its own visuals, the nested order in which XCB's
  // iterators walk a setup. The order of calls gives the screen numbers, starting at 0.
  void screen(std::uint32_t root_visual, const std::vector<std::vector<Visual>>& depths) {
    xcb_screen_t s{};
    s.root_visual = root_visual;
    s.allowed_depths_len = static_cast<std::uint8_t>(depths.size());
    append(&s, sizeof s);
    for (const auto& visuals : depths) {
      xcb_depth_t d{};
      // Each depth says 24, even one that holds 10-bit visuals, so the expected shifts can only
      // come from the masks.
      d.depth = 24;
      // Must equal the number of visuals appended below, since the iterators find the next depth
      // or screen by skipping that many entries.
      d.visuals_len = static_cast<std::uint16_t>(visuals.size());
      append(&d, sizeof d);
      for (const auto& v : visuals) {
        xcb_visualtype_t t{};
        t.visual_id = v.id;
        t._class = XCB_VISUAL_CLASS_TRUE_COLOR;
        t.red_mask = v.red, t.green_mask = v.green, t.blue_mask = v.blue;
        append(&t, sizeof t);
      }
    }
    // The header is looked up again here because append may have moved the buffer; a pointer taken
    // before the appends could dangle.
    ++setup()->roots_len;
  }
  // The pointer is good until the next call of screen(), which can reallocate the bytes, and no
  // longer than this object lives.
  const xcb_setup_t* get() { return setup(); }

 private:
  xcb_setup_t* setup() { return reinterpret_cast<xcb_setup_t*>(bytes_.data()); }
  void append(const void* p, std::size_t n) {
    auto* b = static_cast<const std::uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  alignas(8) Bytes bytes_;
};

TEST(ChannelShifts, Table) {
  const Visual common{0x21, 0xFF0000, 0xFF00, 0xFF};
  const Visual bgr{0x22, 0xFF, 0xFF00, 0xFF0000};
  const Visual high{0x23, 0xFF000000, 0xFF0000, 0xFF00};
  const Visual no_blue{0x24, 0xFF0000, 0xFF00, 0};
  // Red's mask starts at bit 20 and is 10 bits wide, so its top 8 bits start at bit 22. Green
  // starts at 10 and gives 12, blue starts at 0 and gives 2.
  const Visual deep{0x25, 0x3FF00000, 0xFFC00, 0x3FF};  // 10 bits a channel
  const Visual deep_bgr{0x26, 0x3FF, 0xFFC00, 0x3FF00000};
  struct Case {
    const char* name;
    std::uint32_t root;
    std::vector<std::vector<Visual>> depths;
    ChannelShifts expect;
  };
  // A root visual that is not in the setup, or a setup without depths, gives the common shifts 16,
  // 8, 0 and not an error.
  const Case cases[] = {
      {"common TrueColor", 0x21, {{common}}, {16, 8, 0}},
      {"blue in the high byte", 0x22, {{common, bgr}}, {0, 8, 16}},
      {"found in a later depth", 0x23, {{common}, {bgr, high}}, {24, 16, 8}},
      {"zero mask gives 32", 0x24, {{no_blue}}, {16, 8, 32}},
      // The top 8 of each channel's 10 bits.
      {"10 bits a channel", 0x25, {{deep}}, {22, 12, 2}},
      {"10 bits, blue in the high bits", 0x26, {{deep_bgr}}, {2, 12, 22}},
      {"root visual not listed", 0x99, {{bgr}}, {16, 8, 0}},
      {"no depths at all", 0x21, {}, {16, 8, 0}},
  };
  for (const auto& c : cases) {
    SetupBytes setup;
    setup.screen(c.root, c.depths);
    auto s = channel_shifts(setup.get(), 0);
    EXPECT_EQ(s.red, c.expect.red) << c.name;
    EXPECT_EQ(s.green, c.expect.green) << c.name;
    EXPECT_EQ(s.blue, c.expect.blue) << c.name;
  }
}

// Reaching screen 1 means stepping over screen 0 with its depth and visual. The two have red and
// blue swapped, so reading the wrong screen would show in both checks.
TEST(ChannelShifts, TakesTheNumberedScreen) {
  SetupBytes setup;
  setup.screen(0x21, {{{0x21, 0xFF0000, 0xFF00, 0xFF}}});
  setup.screen(0x31, {{{0x31, 0xFF, 0xFF00, 0xFF0000}}});
  auto s = channel_shifts(setup.get(), 1);
  EXPECT_EQ(s.red, 0u);
  EXPECT_EQ(s.blue, 16u);
}

// A 30-bit screen from the setup to RGBA: each channel keeps its top 8 bits, whatever sits
// in the low 2.
TEST(PixelConversion, TenBitChannelsKeepTheirTopBits) {
  SetupBytes setup;
  setup.screen(0x25, {{{0x25, 0x3FF00000, 0xFFC00, 0x3FF}}});
  // Values of 10 bits, with low bits both set and clear: 0x3FF gives 0xFF, 0x200 gives 0x80, 0x003
  // gives 0 and 0x3FE gives 0xFF.
  const std::uint32_t channels[][3] = {
      {0x3FF, 0x200, 0x0FF}, {0x000, 0x3FC, 0x003}, {0x155, 0x2AA, 0x3FE}};
  Bytes data, want;
  for (const auto& c : channels) {
    // The first pixel becomes 0x3FF800FF and is stored low byte first as FF 00 F8 3F.
    const std::uint32_t v = (c[0] << 20) | (c[1] << 10) | c[2];
    for (int k = 0; k < 4; ++k) data.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    for (auto channel : c) want.push_back(static_cast<std::uint8_t>(channel >> 2));
    want.push_back(255);
  }
  auto layout = pixel_layout(data.size(), 3, 1, 32, 32);
  ASSERT_TRUE(layout.ok()) << layout.error();
  // pixel_layout is given only sizes, so the shifts have to be put in by hand before either
  // conversion.
  layout->shifts = channel_shifts(setup.get(), 0);
  EXPECT_EQ(to_rgba(data, 3, 1, *layout), want);
  to_rgba_in_place(data, 3, 1, *layout);
  EXPECT_EQ(data, want);
}

// One reply and its expected RGBA. With bits and pad both 0 there is no pixmap format to go by,
// and the layout has to come from the data length alone.
struct ConvertCase {
  const char* name;
  Bytes data;
  std::uint32_t width, height, bits, pad;
  bool msb;
  ChannelShifts shifts;
  Bytes rgba;
};

TEST(PixelConversion, Table) {
  const ConvertCase cases[] = {
      {"LSB 32-bit: B G R X",
       {1, 2, 3, 9, 4, 5, 6, 9},
       2,
       1,
       32,
       32,
       false,
       {16, 8, 0},
       {3, 2, 1, 255, 6, 5, 4, 255}},
      {"MSB 32-bit: X R G B", {9, 1, 2, 3}, 1, 1, 32, 32, true, {16, 8, 0}, {1, 2, 3, 255}},
      {"LSB 24-bit value from three bytes",
       {1, 2, 3, 4, 5, 6},
       2,
       1,
       0,
       0,
       false,
       {16, 8, 0},
       {3, 2, 1, 255, 6, 5, 4, 255}},
      {"MSB 24-bit", {1, 2, 3}, 1, 1, 0, 0, true, {16, 8, 0}, {1, 2, 3, 255}},
      {"red in the high byte", {1, 2, 3, 4}, 1, 1, 32, 32, false, {24, 16, 8}, {4, 3, 2, 255}},
      // A shift of 32 (mask 0) wraps to 0.
      {"shift 32 reads the low byte",
       {7, 0, 0, 0},
       1,
       1,
       32,
       32,
       false,
       {32, 32, 32},
       {7, 7, 7, 255}},
      // Unknown format: 4 bytes a pixel from 9 bytes for 2 pixels; the spare byte is ignored.
      {"length not a multiple",
       {1, 2, 3, 0, 4, 5, 6, 0, 99},
       2,
       1,
       0,
       0,
       false,
       {16, 8, 0},
       {3, 2, 1, 255, 6, 5, 4, 255}},
      // 24 bits a pixel on 32-bit rows: each row of 3 pixels carries 3 padding bytes.
      {"24-bit rows on the scanline pad",
       {1,  2,  3,  4,  5,  6,  7,  8,  9,  0xAA, 0xAA, 0xAA,
        10, 11, 12, 13, 14, 15, 16, 17, 18, 0xBB, 0xBB, 0xBB},
       3,
       2,
       24,
       32,
       false,
       {16, 8, 0},
       {3,  2,  1,  255, 6,  5,  4,  255, 9,  8,  7,  255,
        12, 11, 10, 255, 15, 14, 13, 255, 18, 17, 16, 255}},
  };
  for (const auto& c : cases) {
    auto layout = pixel_layout(c.data.size(), c.width, c.height, c.bits, c.pad);
    ASSERT_TRUE(layout.ok()) << c.name << ": " << layout.error();
    layout->msb_first = c.msb;
    layout->shifts = c.shifts;
    EXPECT_EQ(to_rgba(c.data, c.width, c.height, *layout), c.rgba) << c.name;
    // Pixels of 3 bytes grow to 4 in RGBA, so the result would not fit into the input's space;
    // those cases end after to_rgba.
    if (!converts_in_place(*layout)) continue;
    Bytes in_place = c.data;
    to_rgba_in_place(in_place, c.width, c.height, *layout);
    // Only the front of the buffer holds the result: the 9-byte case yields 8 bytes of RGBA and
    // leaves one byte over.
    EXPECT_EQ(Bytes(in_place.begin(), in_place.begin() + c.rgba.size()), c.rgba)
        << c.name << " (in place)";
  }
}

// The colour of pixel i of a synthetic screen: every channel differs between neighbours.
std::array<std::uint8_t, 3> synthetic_rgb(std::size_t i) {
  // The casts wrap at 256, but steps of 7, 13 and 29 are not multiples of 256, so neighbouring
  // pixels still differ in each channel.
  return {static_cast<std::uint8_t>(i * 7 + 1), static_cast<std::uint8_t>(i * 13 + 2),
          static_cast<std::uint8_t>(i * 29 + 3)};
}

struct Screen {
  Bytes data;  // as the server sends it
  Bytes rgba;  // what the conversion must give
};

// Builds the server's bytes of a synthetic screen: each pixel value put together from its
// channels and written in the given byte order, padding and spare bytes filled with 0xEE.
Screen server_bytes(std::uint32_t width, std::uint32_t height, std::uint32_t bytes_per_pixel,
                    std::size_t stride, bool msb, ChannelShifts shifts, std::size_t extra) {
  Screen out;
  out.data.assign(stride * height + extra, 0xEE);
  for (std::uint32_t row = 0; row < height; ++row)
    for (std::uint32_t col = 0; col < width; ++col) {
      auto rgb = synthetic_rgb(std::size_t{row} * width + col);
      std::uint32_t v = (std::uint32_t{rgb[0]} << shifts.red) |
                        (std::uint32_t{rgb[1]} << shifts.green) |
                        (std::uint32_t{rgb[2]} << shifts.blue);
      std::uint8_t* p = &out.data[row * stride + col * bytes_per_pixel];
      // A pixel value has at most 32 bits. With 5 bytes a pixel the fifth byte keeps its 0xEE,
      // which would show up in the output if a conversion read it.
      const std::uint32_t value_bytes = bytes_per_pixel == 3 ? 3 : 4;
      for (std::uint32_t k = 0; k < value_bytes; ++k) {
        // MSB first, byte 0 takes the highest bits: a shift of 24 for a 4-byte value and 16 for a
        // 3-byte one.
        std::uint32_t shift = msb ? 8 * (value_bytes - 1 - k) : 8 * k;
        p[k] = static_cast<std::uint8_t>(v >> shift);
      }
      out.rgba.insert(out.rgba.end(), {rgb[0], rgb[1], rgb[2], 255});
    }
  return out;
}

// Both conversions against screens of awkward sizes and layouts: widths that leave a tail
// after any vector width, replies longer than the pixels, wider pixels and padded rows.
TEST(PixelConversion, SyntheticScreens) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    std::uint32_t bits, pad;  // the server's pixmap format; 0, 0 for none
    std::size_t extra;        // bytes after the last row
    bool msb;
    ChannelShifts shifts;
    std::uint32_t bytes_per_pixel;
    std::size_t stride;
  };
  const ChannelShifts common{16, 8, 0}, bgr{0, 8, 16}, high{24, 16, 8}, deep{20, 10, 0};
  // Strides are written out and not computed: 5 pixels of 4 bytes take 20 and pad to 24 on 64
  // bits, and 17 pixels of 3 bytes take 51 and pad to 52 on 32 bits.
  std::vector<Case> cases = {
      {"one pixel", 1, 1, 32, 32, 0, false, common, 4, 4},
      {"odd width 3x3", 3, 3, 32, 32, 0, false, common, 4, 12},
      {"15 pixels", 15, 1, 32, 32, 0, false, common, 4, 60},
      {"17 x 3, not a multiple of 16", 17, 3, 32, 32, 0, false, common, 4, 68},
      {"33 x 5", 33, 5, 32, 32, 0, false, common, 4, 132},
      {"odd wide rows 1921 x 3", 1921, 3, 32, 32, 0, false, common, 4, 7684},
      {"reply longer than n*4", 7, 3, 32, 32, 13, false, common, 4, 28},
      {"no format, 3 spare bytes", 7, 3, 0, 0, 3, false, common, 4, 28},
      {"blue in the high byte", 19, 2, 32, 32, 0, false, bgr, 4, 76},
      {"shifted up a byte", 19, 2, 32, 32, 0, false, high, 4, 76},
      {"channels not on byte bounds", 19, 2, 32, 32, 0, false, deep, 4, 76},
      {"MSBFirst", 19, 2, 32, 32, 0, true, common, 4, 76},
      {"MSBFirst shifted up a byte", 19, 2, 32, 32, 0, true, high, 4, 76},
      {"5 bytes a pixel", 9, 3, 0, 0, 0, false, common, 5, 45},
      {"MSBFirst 5 bytes a pixel", 9, 3, 0, 0, 0, true, deep, 5, 45},
      {"rows padded to 64 bits", 5, 3, 32, 64, 0, false, common, 4, 24},
      {"3 bytes", 17, 3, 0, 0, 0, false, common, 3, 51},
      {"3 bytes MSBFirst", 17, 3, 0, 0, 0, true, bgr, 3, 51},
      {"3 bytes on 32-bit rows", 17, 3, 24, 32, 0, false, common, 3, 52},
  };
  for (const auto& c : cases) {
    Screen screen =
        server_bytes(c.width, c.height, c.bytes_per_pixel, c.stride, c.msb, c.shifts, c.extra);
    auto layout = pixel_layout(screen.data.size(), c.width, c.height, c.bits, c.pad);
    ASSERT_TRUE(layout.ok()) << c.name << ": " << layout.error();
    // The screen was laid out with the table's numbers, so a layout that disagrees makes the
    // conversions below meaningless; hence the asserts.
    ASSERT_EQ(layout->bytes_per_pixel, c.bytes_per_pixel) << c.name;
    ASSERT_EQ(layout->stride, c.stride) << c.name;
    layout->msb_first = c.msb;
    layout->shifts = c.shifts;
    EXPECT_EQ(to_rgba(screen.data, c.width, c.height, *layout), screen.rgba) << c.name;
    ASSERT_EQ(converts_in_place(*layout), c.bytes_per_pixel >= 4) << c.name;
    if (!converts_in_place(*layout)) continue;
    to_rgba_in_place(screen.data, c.width, c.height, *layout);
    // Cuts off what lies behind the result: 9 x 3 pixels of 5 bytes are 135 bytes going in and 108
    // bytes of RGBA coming out.
    screen.data.resize(screen.rgba.size());
    EXPECT_EQ(screen.data, screen.rgba) << c.name << " (in place)";
  }
}

TEST(PixelConversion, Refusals) {
  struct Case {
    std::size_t length;
    std::uint32_t width, height, bits, pad;
    const char* text;
  };
  // For 4 pixels, 3 bytes are less than one byte a pixel, which is a size error, while 8 bytes are
  // 2 a pixel, which is a format error. At 32 bits 16 bytes are needed, so 15 are too few.
  const Case cases[] = {
      {3, 2, 2, 0, 0, "The screen buffer has an invalid size"},
      {8, 2, 2, 0, 0, "Unsupported display color format"},  // 2 bytes a pixel
      {8, 2, 2, 16, 32, "Unsupported display color format"},
      {15, 2, 2, 32, 32, "The screen buffer has an invalid size"},
  };
  for (const auto& c : cases) {
    auto layout = pixel_layout(c.length, c.width, c.height, c.bits, c.pad);
    ASSERT_FALSE(layout.ok()) << c.text;
    EXPECT_EQ(layout.error(), c.text);
  }
}

}  // namespace
}  // namespace tess::x11
