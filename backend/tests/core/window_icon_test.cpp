/*
 * Checks the window icon pixel by pixel against exact colours. Each test draws the icon and reads
 * it through pixel, which packs four bytes into one number. Chosen points cover the brackets, the
 * lens and the background bands, while whole-row and whole-picture checks make sure that a colour
 * appears nowhere else. The loops use the fixed size of 32, which the first test establishes.
 */
#include "core/window_icon.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tess {
namespace {

// 0xRRGGBBAA of one pixel.
std::uint32_t pixel(const Picture& p, int x, int y) {
  std::size_t at = (static_cast<std::size_t>(y) * p.width + x) * 4;
  // Each byte is widened to 32 unsigned bits first, because shifting a promoted int of 128 or more
  // by 24 would reach its sign bit. The bytes 255, 58, 52, 255 become 0xff3a34ff.
  return std::uint32_t{p.rgba[at]} << 24 | std::uint32_t{p.rgba[at + 1]} << 16 |
         std::uint32_t{p.rgba[at + 2]} << 8 | p.rgba[at + 3];
}

// All four end in ff, fully opaque, so a blended or half-transparent pixel does not equal any of
// them.
constexpr std::uint32_t kRed = 0xff3a34ff;
constexpr std::uint32_t kRing = 0xf4f4f0ff;
constexpr std::uint32_t kDisc = 0xf1d06cff;
constexpr std::uint32_t kHighlight = 0xffefaeff;

// One expected pixel; `what` only goes into the failure message.
struct Expect {
  int x, y;
  std::uint32_t rgba;
  const char* what;
};

TEST(WindowIcon, Is32By32Rgba) {
  Picture p = window_icon();
  EXPECT_EQ(p.width, 32u);
  EXPECT_EQ(p.height, 32u);
  EXPECT_EQ(p.rgba.size(), 4096u);
}

// A shape's edge is fixed by two neighbours: 11,8 is still red and 12,7 is already ground, so a
// bar one pixel too long or too short fails. The ground colours differ from place to place because
// the background changes with the distance from the centre.
TEST(WindowIcon, RepresentativePixels) {
  const std::vector<Expect> cases = {
      // Brackets: both ends of each bar and leg, and the pixels just past them.
      {7, 7, kRed, "top left corner"},
      {11, 8, kRed, "top left bar end"},
      {8, 11, kRed, "top left leg end"},
      {12, 7, 0x21232cff, "past top left bar"},
      {7, 12, 0x21232cff, "past top left leg"},
      {9, 9, 0x21232cff, "inside top left bracket"},
      {24, 7, kRed, "top right corner"},
      {20, 8, kRed, "top right bar end"},
      {23, 11, kRed, "top right leg end"},
      {19, 7, 0x21232cff, "past top right bar"},
      {22, 9, 0x21232cff, "inside top right bracket"},
      {7, 24, kRed, "bottom left corner"},
      {11, 23, kRed, "bottom left bar end"},
      {8, 20, kRed, "bottom left leg end"},
      {7, 19, 0x21232cff, "past bottom left leg"},
      {24, 24, kRed, "bottom right corner"},
      {20, 23, kRed, "bottom right bar end"},
      {23, 20, kRed, "bottom right leg end"},
      {24, 19, 0x21232cff, "past bottom right leg"},
      {25, 24, 0x22242fff, "past bottom right bar"},
      // Lens: ring, the dark gap, disc and highlight.
      {15, 10, kRing, "ring top"},
      {10, 15, kRing, "ring left"},
      {21, 16, kRing, "ring right"},
      {16, 21, kRing, "ring bottom"},
      {12, 15, 0x1f2128ff, "gap between ring and disc"},
      {16, 12, 0x1f2128ff, "gap above the disc"},
      {14, 13, kDisc, "disc top left"},
      {18, 17, kDisc, "disc right"},
      {15, 15, kHighlight, "highlight top left"},
      {16, 16, kHighlight, "highlight bottom right"},
      {14, 15, kDisc, "disc beside highlight"},
      {17, 17, kDisc, "disc below highlight"},
  };
  Picture p = window_icon();
  for (const Expect& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(pixel(p, c.x, c.y), c.rgba);
  }
}

// The visible ground pixels nearest each band edge, on both sides (distance in the comment).
TEST(WindowIcon, BackgroundBandsAtTheirEdges) {
  // Distances run from the centre at 15.5,15.5: pixel 19,17 is 3.5 and 1.5 away, and the root of
  // 14.5 is 3.808. Two entries of one colour mark the inner and outer end of its band. 0x20222bff
  // is expected at 7.106 and still at 8.276, and the next colour at 8.515, so the edge must lie
  // between the last two.
  const std::vector<Expect> cases = {
      {19, 17, 0x1f2128ff, "3.808"},
      {10, 14, 0x20222aff, "5.701"},
      {22, 18, 0x20222aff, "6.964"},
      {10, 11, 0x20222bff, "7.106"},
      {23, 19, 0x20222bff, "8.276"},
      {7, 15, 0x21232cff, "8.515"},
      {25, 18, 0x21232cff, "9.823"},
      {6, 12, 0x21232dff, "10.124"},
      {26, 19, 0x21232dff, "11.068"},
      {5, 11, 0x21232eff, "11.424"},
      {28, 17, 0x21232eff, "12.590"},
      {3, 13, 0x22242fff, "12.748"},
      {28, 22, 0x22242fff, "14.089"},
      {5, 6, 0x222430ff, "14.160"},
      {31, 16, 0x222430ff, "15.508"},
      {0, 14, 0x222431ff, "15.572"},
      {31, 22, 0x222431ff, "16.808"},
      {3, 4, 0x232532ff, "16.985"},
      {31, 25, 0x232532ff, "18.180"},
      {2, 3, 0x232533ff, "18.398"},
      {0, 4, 0x232533ff, "19.300, first uncut pixel of the left edge"},
  };
  Picture p = window_icon();
  for (const Expect& c : cases) {
    SCOPED_TRACE(std::string("distance ") + c.what + " at " + std::to_string(c.x) + "," +
                 std::to_string(c.y));
    EXPECT_EQ(pixel(p, c.x, c.y), c.rgba);
  }
}

// Each row away from the edge loses one pixel less, which makes the slope 45 degrees.
TEST(WindowIcon, CornersAreCutAt45Degrees) {
  // Row and how many pixels are cut at each of its ends.
  const std::vector<std::pair<int, int>> rows = {{0, 4},  {1, 3},  {2, 2},  {3, 1},  {4, 0},
                                                 {27, 0}, {28, 1}, {29, 2}, {30, 3}, {31, 4}};
  Picture p = window_icon();
  int transparent = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) transparent += pixel(p, x, y) == 0 ? 1 : 0;
  // Four corners of 4 + 3 + 2 + 1 = 10 pixels. A pixel counts only if its colour bytes are zero as
  // well as its alpha.
  EXPECT_EQ(transparent, 40);
  for (auto [y, cut] : rows) {
    SCOPED_TRACE("row " + std::to_string(y));
    for (int x = 0; x < cut; ++x) {
      EXPECT_EQ(pixel(p, x, y), 0u) << "x " << x;
      // The same cut counted from the right edge: with x 0 to 3 in row 0, this reads columns 31
      // down to 28.
      EXPECT_EQ(pixel(p, 31 - x, y), 0u) << "x " << 31 - x;
    }
    // Only the alpha byte is compared, since the colour here depends on the band the pixel falls
    // in. In rows 4 and 27 nothing is cut and this is column 0.
    EXPECT_EQ(pixel(p, cut, y) & 0xff, 0xffu) << "first kept pixel";
    EXPECT_EQ(pixel(p, 31 - cut, y) & 0xff, 0xffu) << "last kept pixel";
  }
}

// One row and the inclusive x ranges where a colour must appear; an empty list means that the row
// must not have it at all.
struct Row {
  int y;
  std::vector<std::pair<int, int>> spans;
};

// Checks one colour across a whole row: on inside the spans, off everywhere else.
void expect_rows(const Picture& p, const std::vector<Row>& rows, std::uint32_t rgba) {
  for (const Row& row : rows) {
    for (int x = 0; x < 32; ++x) {
      bool inside = false;
      // A pixel is inside if any of the spans holds it, so their order does not matter.
      for (auto [a, b] : row.spans) inside = inside || (x >= a && x <= b);
      // Outside the spans the pixel only has to differ from this colour; which other colour it has
      // is left to the other tests.
      if (inside)
        EXPECT_EQ(pixel(p, x, row.y), rgba) << "x " << x << " row " << row.y;
      else
        EXPECT_NE(pixel(p, x, row.y), rgba) << "x " << x << " row " << row.y;
    }
  }
}

TEST(WindowIcon, RingRows) {
  // Rows 9 and 22 have no spans and so fix where the ring begins and ends.
  const std::vector<Row> rows = {
      {10, {{15, 16}}},
      {11, {{13, 18}}},
      {12, {{12, 13}, {18, 19}}},
      {13, {{11, 12}, {19, 20}}},
      {14, {{11, 11}, {20, 20}}},
      {15, {{10, 11}, {20, 21}}},
      {16, {{10, 11}, {20, 21}}},
      {17, {{11, 11}, {20, 20}}},
      {18, {{11, 12}, {19, 20}}},
      {19, {{12, 13}, {18, 19}}},
      {20, {{13, 18}}},
      {21, {{15, 16}}},
      {9, {}},
      {22, {}},
  };
  expect_rows(window_icon(), rows, kRing);
}

TEST(WindowIcon, DiscRowsAroundTheHighlight) {
  // Rows 15 and 16 are split because the 2 by 2 highlight covers x 15 and 16 there. Rows 12 and 19
  // are the ring's and must show no disc.
  const std::vector<Row> disc = {{12, {}},
                                 {13, {{14, 17}}},
                                 {14, {{13, 18}}},
                                 {15, {{13, 14}, {17, 18}}},
                                 {16, {{13, 14}, {17, 18}}},
                                 {17, {{13, 18}}},
                                 {18, {{14, 17}}},
                                 {19, {}}};
  const std::vector<Row> highlight = {{14, {}}, {15, {{15, 16}}}, {16, {{15, 16}}}, {17, {}}};
  Picture p = window_icon();
  expect_rows(p, disc, kDisc);
  expect_rows(p, highlight, kHighlight);
}

TEST(WindowIcon, RedOnlyInTheBrackets) {
  Picture p = window_icon();
  // The pixel cases place the brackets; this total of 64 over the whole picture rules out red
  // anywhere else.
  int red = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) red += pixel(p, x, y) == kRed ? 1 : 0;
  // Four brackets of a 2 x 5 bar and a 2 x 3 leg.
  EXPECT_EQ(red, 4 * (10 + 6));
}

}  // namespace
}  // namespace tess
