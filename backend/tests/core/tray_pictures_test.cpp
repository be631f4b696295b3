/*
 * Checks the drawn menu and tray pictures by turning their RGBA bytes into rows of letters that
 * can be compared with pictures written out in the source. A pixel goes through classify to a
 * letter, rows_of collects the letters and count tallies one of them. The menu tests look at size,
 * single pixels, totals and two whole pictures. The tray test paints its expected picture in
 * layers, and a separate test compares exact gradient colours, because the letter g accepts a
 * range of them.
 */
#include "core/tray_pictures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tess {
namespace {

// One letter a pixel: '.' transparent, D dark, R red, A amber, L light, G grey,
// g the tray's gradient, '?' anything else (a half-transparent pixel included).
char classify(const Picture& p, int x, int y) {
  // Rows lie one after another with four bytes a pixel: in a picture 16 wide, pixel 3,2 starts at
  // (2 * 16 + 3) * 4 = 140.
  std::size_t at = (static_cast<std::size_t>(y) * p.width + x) * 4;
  int r = p.rgba[at], g = p.rgba[at + 1], b = p.rgba[at + 2], a = p.rgba[at + 3];
  // Only four zero bytes count as transparent. A pixel with alpha 0 and a colour left in it falls
  // through to '?' on the alpha check below.
  if (r == 0 && g == 0 && b == 0 && a == 0) return '.';
  if (a != 255) return '?';
  const std::map<std::vector<int>, char> named = {{{34, 37, 43}, 'D'},
                                                  {{255, 58, 52}, 'R'},
                                                  {{241, 208, 108}, 'A'},
                                                  {{244, 244, 240}, 'L'},
                                                  {{150, 156, 165}, 'G'}};
  if (auto it = named.find({r, g, b}); it != named.end()) return it->second;
  // The ranges cover the gradient's steps 0 to 9, blue 39 to 48 and red 31 to 34. The dark ground
  // 34,37,43 cannot pass for it, since its green is 3 above red and not 2.
  if (r >= 31 && r <= 34 && g == r + 2 && b >= 39 && b <= 48) return 'g';
  return '?';
}

std::vector<std::string> rows_of(const Picture& p) {
  std::vector<std::string> rows;
  for (std::uint32_t y = 0; y < p.height; ++y) {
    std::string row;
    for (std::uint32_t x = 0; x < p.width; ++x) row += classify(p, x, y);
    rows.push_back(row);
  }
  return rows;
}

// Renders the whole picture again on each call, which is cheap at these sizes.
int count(const Picture& p, char what) {
  int n = 0;
  for (const std::string& row : rows_of(p))
    for (char c : row) n += c == what ? 1 : 0;
  return n;
}

// The rounded dark ground of every menu picture.
const std::vector<std::string> kGround = {
    "..DDDDDDDDDDDD..", ".DDDDDDDDDDDDDD.", "DDDDDDDDDDDDDDDD", "DDDDDDDDDDDDDDDD",
    "DDDDDDDDDDDDDDDD", "DDDDDDDDDDDDDDDD", "DDDDDDDDDDDDDDDD", "DDDDDDDDDDDDDDDD",
    "DDDDDDDDDDDDDDDD", "DDDDDDDDDDDDDDDD", "DDDDDDDDDDDDDDDD", "DDDDDDDDDDDDDDDD",
    "DDDDDDDDDDDDDDDD", "DDDDDDDDDDDDDDDD", ".DDDDDDDDDDDDDD.", "..DDDDDDDDDDDD..",
};

TEST(MenuIcon, EveryPictureIs16By16WithTwelveCutCornerPixels) {
  for (const char* id :
       {"open", "variable", "region", "full", "color", "magnifier", "ruler", "quit", "", "nope"}) {
    SCOPED_TRACE(id);
    Picture p = menu_icon(id);
    ASSERT_EQ(p.width, 16u);
    ASSERT_EQ(p.height, 16u);
    // 16 * 16 * 4 bytes. This must hold before classify runs, as it indexes the bytes without a
    // bounds check; hence ASSERT and not EXPECT.
    ASSERT_EQ(p.rgba.size(), 1024u);
    // Three pixels at each of four corners. Together with the twelve positions listed below, this
    // total rules out a transparent pixel anywhere else.
    EXPECT_EQ(count(p, '.'), 12);
    EXPECT_EQ(count(p, '?'), 0);
    std::vector<std::string> rows = rows_of(p);
    for (auto [x, y] : {std::pair{0, 0},
                        {1, 0},
                        {0, 1},
                        {15, 0},
                        {14, 0},
                        {15, 1},
                        {0, 15},
                        {1, 15},
                        {0, 14},
                        {15, 15},
                        {14, 15},
                        {15, 14}})
      EXPECT_EQ(rows[y][x], '.') << x << "," << y;
  }
}

// Ids are matched whole and with case: "Open", "open " and "QUIT" must not find the pictures of
// "open" and "quit".
TEST(MenuIcon, UnknownIdsGiveTheBareGround) {
  for (const char* id : {"", "Open", "QUIT", "settings", "open ", "colour"}) {
    // The quotes keep an empty id or a trailing space visible in a failure message.
    SCOPED_TRACE(std::string("id \"") + id + "\"");
    EXPECT_EQ(rows_of(menu_icon(id)), kGround);
  }
}

TEST(MenuIcon, RepresentativePixels) {
  // x is the column and y the row, both from 0 at the top left, so the lookup below is [y][x].
  struct Case {
    const char* id;
    int x, y;
    char want;
  };
  const std::vector<Case> cases = {
      // open: red frame, amber centre square
      {"open", 3, 3, 'R'},
      {"open", 12, 3, 'R'},
      {"open", 3, 12, 'R'},
      {"open", 12, 12, 'R'},
      {"open", 8, 3, 'R'},
      {"open", 3, 8, 'R'},
      {"open", 4, 4, 'D'},
      {"open", 2, 3, 'D'},
      {"open", 13, 12, 'D'},
      {"open", 6, 6, 'A'},
      {"open", 9, 9, 'A'},
      {"open", 5, 6, 'D'},
      {"open", 10, 9, 'D'},
      // variable: four-pixel bracket arms, nothing between them
      {"variable", 3, 3, 'R'},
      {"variable", 6, 3, 'R'},
      {"variable", 7, 3, 'D'},
      {"variable", 3, 6, 'R'},
      {"variable", 3, 7, 'D'},
      {"variable", 9, 3, 'R'},
      {"variable", 8, 3, 'D'},
      {"variable", 12, 6, 'R'},
      {"variable", 12, 7, 'D'},
      {"variable", 3, 9, 'R'},
      {"variable", 3, 8, 'D'},
      {"variable", 6, 12, 'R'},
      {"variable", 7, 12, 'D'},
      {"variable", 12, 9, 'R'},
      {"variable", 9, 12, 'R'},
      {"variable", 12, 12, 'R'},
      {"variable", 8, 8, 'D'},
      // region: the handles overwrite the light frame
      {"region", 3, 3, 'A'},
      {"region", 4, 3, 'L'},
      {"region", 5, 3, 'L'},
      {"region", 6, 3, 'A'},
      {"region", 7, 3, 'A'},
      {"region", 8, 3, 'L'},
      {"region", 2, 2, 'A'},
      {"region", 1, 2, 'D'},
      {"region", 11, 2, 'A'},
      {"region", 12, 3, 'A'},
      {"region", 13, 3, 'D'},
      {"region", 2, 11, 'A'},
      {"region", 3, 12, 'A'},
      {"region", 6, 11, 'A'},
      {"region", 7, 12, 'A'},
      {"region", 8, 12, 'L'},
      {"region", 3, 5, 'L'},
      {"region", 12, 8, 'L'},
      {"region", 4, 4, 'D'},
      {"region", 13, 13, 'D'},
      // full: grey screen under light three-pixel brackets
      {"full", 4, 5, 'G'},
      {"full", 11, 10, 'G'},
      {"full", 4, 4, 'D'},
      {"full", 12, 5, 'D'},
      {"full", 4, 11, 'D'},
      {"full", 2, 3, 'L'},
      {"full", 4, 3, 'L'},
      {"full", 5, 3, 'D'},
      {"full", 2, 5, 'L'},
      {"full", 2, 6, 'D'},
      {"full", 3, 5, 'D'},
      {"full", 11, 3, 'L'},
      {"full", 13, 3, 'L'},
      {"full", 10, 3, 'D'},
      {"full", 13, 5, 'L'},
      {"full", 13, 6, 'D'},
      {"full", 2, 10, 'L'},
      {"full", 2, 9, 'D'},
      {"full", 2, 12, 'L'},
      {"full", 4, 12, 'L'},
      {"full", 5, 12, 'D'},
      {"full", 11, 12, 'L'},
      {"full", 13, 12, 'L'},
      {"full", 13, 10, 'L'},
      {"full", 12, 11, 'D'},
      // ruler: amber body, red ticks drawn over it
      {"ruler", 2, 5, 'A'},
      {"ruler", 13, 10, 'A'},
      {"ruler", 1, 5, 'D'},
      {"ruler", 14, 5, 'D'},
      {"ruler", 2, 4, 'D'},
      {"ruler", 2, 11, 'D'},
      {"ruler", 4, 5, 'R'},
      {"ruler", 4, 7, 'R'},
      {"ruler", 4, 8, 'A'},
      {"ruler", 7, 7, 'R'},
      {"ruler", 10, 5, 'R'},
      {"ruler", 10, 8, 'A'},
      {"ruler", 13, 8, 'R'},
      {"ruler", 13, 9, 'A'},
      {"ruler", 5, 5, 'A'},
      {"ruler", 3, 6, 'A'},
      // quit: the cross ends one pixel inside the frame's square
      {"quit", 4, 4, 'R'},
      {"quit", 11, 11, 'R'},
      {"quit", 11, 4, 'R'},
      {"quit", 4, 11, 'R'},
      {"quit", 7, 7, 'R'},
      {"quit", 8, 7, 'R'},
      {"quit", 3, 3, 'D'},
      {"quit", 12, 12, 'D'},
      {"quit", 12, 3, 'D'},
      {"quit", 5, 4, 'D'},
  };
  // Keyed by std::string, so that cases with the same id text share one entry.
  std::map<std::string, std::vector<std::string>> pictures;
  for (const Case& c : cases) {
    auto [it, fresh] = pictures.try_emplace(c.id);
    // A picture is drawn only when its id is first met; the later cases of that id read the stored
    // rows.
    if (fresh) it->second = rows_of(menu_icon(c.id));
    EXPECT_EQ(it->second[c.y][c.x], c.want) << c.id << " at " << c.x << "," << c.y;
  }
}

// The totals follow from the shapes. The frame of open is a 10 by 10 outline, 4 * 10 - 4 = 36 red,
// around a 4 by 4 amber square. variable has four brackets of 4 + 4 - 1 = 7 pixels, 28 in all. The
// ruler's body is 12 by 6 = 72 pixels, of which the ticks take 13 and leave 59 amber.
TEST(MenuIcon, PixelCounts) {
  const std::vector<std::pair<const char*, std::map<char, int>>> cases = {
      {"open", {{'R', 36}, {'A', 16}}},   {"variable", {{'R', 28}}},
      {"region", {{'A', 24}, {'L', 24}}}, {"full", {{'G', 48}, {'L', 20}}},
      {"ruler", {{'A', 59}, {'R', 13}}},  {"quit", {{'R', 16}}},
  };
  for (const auto& [id, counts] : cases) {
    Picture p = menu_icon(id);
    int drawn = 0;
    for (auto [colour, n] : counts) {
      EXPECT_EQ(count(p, colour), n) << id << " " << colour;
      drawn += n;
    }
    // All that is neither cut away nor drawn must be ground. For open that is 256 - 12 - 52 = 192,
    // so a stray pixel in any other colour fails here.
    EXPECT_EQ(count(p, 'D'), 256 - 12 - drawn) << id;
  }
}

// Round shapes are hard to pin down with a few pixels, so these two are compared whole. The single
// L at 7,7 in color is the only thing that breaks its symmetry, so a flipped picture fails too.
TEST(MenuIcon, WholeRingPictures) {
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"color",
       {
           "..DDDDDDDDDDDD..",
           ".DDDDDDDDDDDDDD.",
           "DDDDDDDDDDDDDDDD",
           "DDDDDAAAAAADDDDD",
           "DDDDAAAAAAAADDDD",
           "DDDAAALLLLAAADDD",
           "DDDAALDDDDLAADDD",
           "DDDAALDLDDLAADDD",
           "DDDAALDDDDLAADDD",
           "DDDAALDDDDLAADDD",
           "DDDAAALLLLAAADDD",
           "DDDDAAAAAAAADDDD",
           "DDDDDAAAAAADDDDD",
           "DDDDDDDDDDDDDDDD",
           ".DDDDDDDDDDDDDD.",
           "..DDDDDDDDDDDD..",
       }},
      {"magnifier",
       {
           "..DDDDDDDDDDDD..",
           ".DDDDDDDDDDDDDD.",
           "DDDDDDDDDDDDDDDD",
           "DDDDDLLLLDDDDDDD",
           "DDDDLLDDLLDDDDDD",
           "DDDLLDDDDLLDDDDD",
           "DDDLDDDDDDLDDDDD",
           "DDDLDDDDDDLDDDDD",
           "DDDLLDDDDLLDDDDD",
           "DDDDLLDDLAADDDDD",
           "DDDDDLLLLDAADDDD",
           "DDDDDDDDDDDAADDD",
           "DDDDDDDDDDDDAADD",
           "DDDDDDDDDDDDDDDD",
           ".DDDDDDDDDDDDDD.",
           "..DDDDDDDDDDDD..",
       }},
  };
  for (const auto& [id, want] : cases) {
    SCOPED_TRACE(id);
    EXPECT_EQ(rows_of(menu_icon(id)), want);
  }
}

// The stretches of one row to be painted; both ends of a pair belong to it.
struct Span {
  int y;
  std::vector<std::pair<int, int>> xs;
};

// Paints the spans of every listed row and of its mirror row 31 - y.
void paint(std::vector<std::string>& rows, const std::vector<Span>& spans, char c, bool mirror) {
  for (const Span& s : spans) {
    // The listed row comes first, so leaving the loop after one pass paints only that row. With
    // mirror set, row 10 also paints row 21.
    for (int y : {s.y, 31 - s.y}) {
      for (auto [a, b] : s.xs)
        for (int x = a; x <= b; ++x) rows[y][x] = c;
      if (!mirror) break;
    }
  }
}

TEST(TrayIcon, WholePictureByRows) {
  std::vector<std::string> want(32, std::string(32, 'g'));
  // Rounded corners: the rows that keep only x a to b.
  for (auto [y, a, b] : {std::tuple{0, 4, 27}, {1, 3, 28}, {2, 2, 29}, {3, 1, 30}}) {
    // The corners are cut alike at top and bottom, so one entry serves row y and row 31 - y.
    for (int row : {y, 31 - y})
      for (int x = 0; x < 32; ++x)
        if (x < a || x > b) want[row][x] = '.';
  }
  // Bars are the wide parts of the red brackets, sides the two-pixel legs. The rows are written
  // out and painted without mirroring because they are not symmetric: the legs include row 25 but
  // not row 6. Bars give 4 * 12 = 48 pixels and sides 8 * 4 = 32, the 80 red ones counted below.
  std::vector<Span> bars, sides;
  for (int y : {7, 8, 23, 24}) bars.push_back({y, {{7, 12}, {20, 25}}});
  for (int y : {9, 10, 11, 12, 20, 21, 22, 25}) sides.push_back({y, {{7, 8}, {23, 24}}});
  paint(want, bars, 'R', false);
  paint(want, sides, 'R', false);
  paint(want,
        {{10, {{15, 16}}},
         {11, {{13, 18}}},
         {12, {{12, 13}, {18, 19}}},
         {13, {{11, 12}, {19, 20}}},
         {14, {{11, 11}, {20, 20}}},
         {15, {{10, 11}, {20, 21}}}},
        'L', true);
  // The amber disc inside the light ring, 4 + 6 + 6 = 16 pixels in the upper half and as many in
  // the mirrored lower half. Pixels that no layer touched stay g.
  paint(want, {{13, {{14, 17}}}, {14, {{13, 18}}}, {15, {{13, 18}}}}, 'A', true);

  Picture p = tray_icon();
  ASSERT_EQ(p.width, 32u);
  ASSERT_EQ(p.height, 32u);
  // 32 * 32 * 4 bytes, asserted before rows_of reads them.
  ASSERT_EQ(p.rgba.size(), 4096u);
  EXPECT_EQ(rows_of(p), want);
  const std::vector<std::pair<char, int>> counts = {
      {'.', 40}, {'R', 80}, {'L', 44}, {'A', 32}, {'g', 828}};
  for (auto [c, n] : counts) EXPECT_EQ(count(p, c), n) << c;
}

// For 25,28 the sum 53 gives s = 8, so blue is 39 + 8 = 47 and red is 31 + 8 / 3 = 33. One pixel
// further the sum is 54 and s is 9, which moves blue to 48 and red to 34. The cases sit on both
// sides of such steps.
TEST(TrayIcon, GradientStepsAlongTheDiagonal) {
  struct Case {
    int x, y;
    int r, g, b;
  };
  // s = floor((x + y) / 6): blue steps with s, red and green with every third s.
  const std::vector<Case> cases = {
      {4, 0, 31, 33, 39},   {5, 0, 31, 33, 39},   {6, 0, 31, 33, 40},   {0, 17, 31, 33, 41},
      {17, 0, 31, 33, 41},  {18, 0, 32, 34, 42},  {31, 4, 32, 34, 44},  {31, 5, 33, 35, 45},
      {25, 28, 33, 35, 47}, {26, 28, 34, 36, 48}, {27, 31, 34, 36, 48}, {30, 28, 34, 36, 48},
  };
  Picture p = tray_icon();
  for (const Case& c : cases) {
    std::size_t at = (static_cast<std::size_t>(c.y) * 32 + c.x) * 4;
    // Copied into ints so that the four channels compare with the expected list in one go and
    // print as numbers.
    std::vector<int> got(p.rgba.begin() + at, p.rgba.begin() + at + 4);
    EXPECT_EQ(got, (std::vector<int>{c.r, c.g, c.b, 255})) << c.x << "," << c.y;
  }
}

TEST(TrayPictures, DrawnAlikeOnEveryCall) {
  EXPECT_EQ(tray_icon().rgba, tray_icon().rgba);
  Picture first = menu_icon("color");
  // Another picture is drawn between the two, so that state left behind by one call would show up
  // in the next.
  menu_icon("quit");
  EXPECT_EQ(menu_icon("color").rgba, first.rgba);
}

}  // namespace
}  // namespace tess
