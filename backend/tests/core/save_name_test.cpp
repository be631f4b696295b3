/*
 * Checks how a saved file gets its name from the time and how a free path is found when that name
 * is taken. The search is run against a made-up set of taken paths first, then against real files
 * in a temporary folder.
 */
#include "core/save_name.hpp"

#include <gtest/gtest.h>

#include <set>

#include "harness/harness.hpp"

namespace tess {
namespace {

TEST(SaveName, Format) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so month 0 must print as 01.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 3;
  t.tm_sec = 9;
  EXPECT_EQ(saved_file_name(t, "png"), "Tessvane_2026-01-05_07-03-09.png");
  EXPECT_EQ(saved_file_name(t, "webp"), "Tessvane_2026-01-05_07-03-09.webp");
  std::string now = saved_file_name_now("bmp");
  // The clock's value can't be known here, so only the length and the fixed parts are compared.
  EXPECT_EQ(now.size(), std::string("Tessvane_2026-01-05_07-03-09.bmp").size()) << now;
  EXPECT_TRUE(now.starts_with("Tessvane_2") && now.ends_with(".bmp")) << now;
}

// The number goes before the extension and starts at 2, because the plain name counts as the
// first.
TEST(SaveName, FreePathCountsUpWhileTaken) {
  const std::string name = "Tessvane_2026-01-05_07-03-09.png";
  const struct {
    std::set<std::string> taken;
    std::string want;
  } cases[] = {
      {{}, "/p/Tessvane_2026-01-05_07-03-09.png"},
      {{"/p/Tessvane_2026-01-05_07-03-09.png"}, "/p/Tessvane_2026-01-05_07-03-09_2.png"},
      {{"/p/Tessvane_2026-01-05_07-03-09.png", "/p/Tessvane_2026-01-05_07-03-09_2.png"},
       "/p/Tessvane_2026-01-05_07-03-09_3.png"},
  };
  for (const auto& c : cases) {
    auto r = free_save_path(
        "/p", name, [&](const std::filesystem::path& p) { return c.taken.count(p.string()) > 0; });
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->string(), c.want);
  }
  // With every path taken the search has to give up with an error instead of running forever, and
  // the error names the file as it was asked for.
  auto full = free_save_path("/p", name, [](const std::filesystem::path&) { return true; });
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error(), "No free file name is left for " + name);
}

TEST(SaveName, FreePathLooksAtTheDisk) {
  test::TempDir dir;
  test::write_file(dir / "Tessvane_x.webp", "old");
  auto r = free_save_path(dir.path(), "Tessvane_x.webp");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->string(), dir / "Tessvane_x_2.webp");
  auto fresh = free_save_path(dir.path(), "Tessvane_y.webp");
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(fresh->string(), dir / "Tessvane_y.webp");
}

}  // namespace
}  // namespace tess
