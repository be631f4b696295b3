/*
 * Drives the three ruler thickness steps, each guarded by its own flag in the record, with a
 * callback standing in for the disk so that each write can be observed.
 */
#include "core/settings_migrations.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tess {
namespace {

TEST(MigrateRulerThickness, WorkedValues) {
  struct Case {
    std::uint32_t thickness;
    bool compacted, readout_fit, slimmed;
    std::vector<std::uint32_t> written;  // the thickness at each write
    std::uint32_t result;
  };
  // The first row runs all steps: 126 is halved to 63, raised to the floor of 78 and written, then
  // cut to 64 and written again. With 400, half would be 200, so the cap gives 180.
  const Case cases[] = {
      {126, false, false, false, {78, 64}, 64},  {300, false, false, false, {150, 64}, 64},
      {80, false, false, false, {78, 64}, 64},   {0, false, false, false, {78, 64}, 64},
      {400, false, false, false, {180, 64}, 64},  // compaction caps at 180
      {50, true, false, true, {78}, 78},          // only the readout floor runs
      {200, true, true, true, {}, 200},           // fully migrated: untouched
      {126, false, true, true, {}, 63},           // compaction alone never writes
      {30, true, true, false, {44}, 44},
  };
  for (const Case& c : cases) {
    Settings s;
    s.ruler_thickness = c.thickness;
    s.ruler_compacted = c.compacted;
    s.ruler_readout_fit = c.readout_fit;
    s.ruler_slimmed = c.slimmed;
    std::vector<std::uint32_t> written;
    const int writes = migrate_ruler_thickness(s, [&](const Settings& now) -> Status {
      written.push_back(now.ruler_thickness);
      return {};
    });
    EXPECT_EQ(s.ruler_thickness, c.result) << c.thickness;
    EXPECT_EQ(written, c.written) << c.thickness;
    // The return value counts callback calls.
    EXPECT_EQ(writes, static_cast<int>(c.written.size()));
    EXPECT_TRUE(s.ruler_compacted && s.ruler_readout_fit && s.ruler_slimmed);
  }
}

// Both writes fail, yet the steps carry on and the record in memory ends fully migrated.
TEST(MigrateRulerThickness, FailedWriteIsIgnored) {
  Settings s;
  int calls = 0;
  migrate_ruler_thickness(s, [&](const Settings&) -> Status {
    ++calls;
    return fail("Permission denied (os error 13)");
  });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(s.ruler_thickness, 64u);
  EXPECT_TRUE(s.ruler_slimmed);
}

}  // namespace
}  // namespace tess
