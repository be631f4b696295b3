/*
 * Checks how a rectangle is cut out of an RGBA capture and how a raw screen buffer becomes a
 * picture. The captures are tiny and every pixel's bytes encode its own coordinates, so a wrong
 * offset or row stride shows as wrong bytes. Refusals are compared by their exact text, which also
 * pins which check answers first.
 */
#include "core/region_crop.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tess {
namespace {

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// 4 x 3 capture whose pixel (x, y) is {x, y, 10 * x + y, 255}.
std::vector<std::uint8_t> numbered(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      px.insert(px.end(), {std::uint8_t(x), std::uint8_t(y), std::uint8_t(10 * x + y), 255});
  return px;
}

// Too small means under 2 pixels on either side, and that answer comes before the other two: {0,
// 9, 9, 1, 1} breaks all three rules. The capture needs 4 * 3 * 4 = 48 bytes, so 47 is refused
// even though a 2 x 2 selection at the origin would fit in it. With x = 2^32 - 2 and w = 2, a
// 32-bit sum would be 0 and look inside.
TEST(RegionCrop, ChecksInOrder) {
  const auto px = numbered(4, 3);
  const struct {
    std::size_t length;
    std::uint32_t x, y, w, h;
    const char* error;  // null: accepted
  } cases[] = {
      {48, 0, 0, 2, 2, nullptr},
      {48, 0, 0, 4, 3, nullptr},  // the whole capture
      {48, 2, 1, 2, 2, nullptr},  // ends exactly on the right and bottom edges
      {48, 0, 0, 1, 200, "The selection is too small"},
      {48, 0, 0, 2, 1, "The selection is too small"},
      {48, 0, 0, 0, 0, "The selection is too small"},
      {0, 9, 9, 1, 1, "The selection is too small"},  // before anything else
      {48, 3, 0, 2, 2, "The selection falls outside the display"},
      {48, 0, 2, 2, 2, "The selection falls outside the display"},
      {48, kU32Max - 1, 0, 2, 2, "The selection falls outside the display"},  // no wrap
      {48, 0, kU32Max, kU32Max, 2, "The selection falls outside the display"},
      {47, 0, 0, 2, 2, "Invalid capture buffer"},
      {0, 0, 0, 2, 2, "Invalid capture buffer"},
  };
  for (const auto& c : cases) {
    auto r = crop_region(px.data(), c.length, 4, 3, c.x, c.y, c.w, c.h);
    std::string what = std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w) +
                       "x" + std::to_string(c.h);
    if (!c.error) {
      // The error text is read only when there is one.
      EXPECT_TRUE(r.ok()) << what << ": " << (r.ok() ? "" : r.error());
    } else {
      ASSERT_FALSE(r.ok()) << what;
      EXPECT_EQ(r.error(), c.error) << what;
    }
  }
}

TEST(RegionCrop, CopiesExactlyTheRectangle) {
  const auto px = numbered(4, 3);
  auto r = crop_region(px.data(), px.size(), 4, 3, 1, 1, 3, 2);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->width, 3u);
  EXPECT_EQ(r->height, 2u);
  std::vector<std::uint8_t> want;
  for (std::uint8_t y = 1; y <= 2; ++y)
    for (std::uint8_t x = 1; x <= 3; ++x)
      want.insert(want.end(), {x, y, std::uint8_t(10 * x + y), 255});
  EXPECT_EQ(r->rgba, want);
}

TEST(RegionCrop, LongerBufferIsAccepted) {
  // 16 bytes of 0xEE follow the 48 that count; none may reach the crop. Its first pixel is (2, 1),
  // so its third byte is 10 * 2 + 1 = 21.
  auto px = numbered(4, 3);
  px.resize(px.size() + 16, 0xEE);
  auto r = crop_region(px.data(), px.size(), 4, 3, 2, 1, 2, 2);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->rgba, (std::vector<std::uint8_t>{2, 1, 21, 255, 3, 1, 31, 255, 2, 2, 22, 255, 3, 2,
                                                32, 255}));
}

TEST(ScreenPicture, NeedsEnoughBytesAndDropsTheRest) {
  // One byte short of 2 * 2 * 4 = 16.
  auto short_buffer = screen_picture(std::vector<std::uint8_t>(15), 2, 2);
  ASSERT_FALSE(short_buffer.ok());
  EXPECT_EQ(short_buffer.error(), "The screen buffer has an invalid size");
  // In 32 bits this byte count would wrap to 4, which the 16 bytes would cover.
  auto overflow = screen_picture(std::vector<std::uint8_t>(16), kU32Max, kU32Max);
  ASSERT_FALSE(overflow.ok());
  EXPECT_EQ(overflow.error(), "The screen buffer has an invalid size");

  std::vector<std::uint8_t> bytes = numbered(2, 2);
  bytes.push_back(99);
  auto picture = screen_picture(bytes, 2, 2);
  ASSERT_TRUE(picture.ok());
  EXPECT_EQ(picture->rgba, numbered(2, 2));
}

}  // namespace
}  // namespace tess
