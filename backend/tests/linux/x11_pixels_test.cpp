#include "linux/x11_pixels.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tess::x11 {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Visual {
  std::uint32_t id, red, green, blue;
};

// The bytes of a connection setup: screens with a root visual and depths of visuals.
class SetupBytes {
 public:
  SetupBytes() { bytes_.resize(sizeof(xcb_setup_t)); }  // no vendor, no pixmap formats

  void screen(std::uint32_t root_visual, const std::vector<std::vector<Visual>>& depths) {
    xcb_screen_t s{};
    s.root_visual = root_visual;
    s.allowed_depths_len = static_cast<std::uint8_t>(depths.size());
    append(&s, sizeof s);
    for (const auto& visuals : depths) {
      xcb_depth_t d{};
      d.depth = 24;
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
    ++setup()->roots_len;
  }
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
  struct Case {
    const char* name;
    std::uint32_t root;
    std::vector<std::vector<Visual>> depths;
    ChannelShifts expect;
  };
  const Case cases[] = {
      {"common TrueColor", 0x21, {{common}}, {16, 8, 0}},
      {"blue in the high byte", 0x22, {{common, bgr}}, {0, 8, 16}},
      {"found in a later depth", 0x23, {{common}, {bgr, high}}, {24, 16, 8}},
      {"zero mask gives 32", 0x24, {{no_blue}}, {16, 8, 32}},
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

TEST(ChannelShifts, TakesTheNumberedScreen) {
  SetupBytes setup;
  setup.screen(0x21, {{{0x21, 0xFF0000, 0xFF00, 0xFF}}});
  setup.screen(0x31, {{{0x31, 0xFF, 0xFF00, 0xFF0000}}});
  auto s = channel_shifts(setup.get(), 1);
  EXPECT_EQ(s.red, 0u);
  EXPECT_EQ(s.blue, 16u);
}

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
  }
}

TEST(PixelConversion, Refusals) {
  struct Case {
    std::size_t length;
    std::uint32_t width, height, bits, pad;
    const char* text;
  };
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
