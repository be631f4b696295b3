/*
 * Checks how the cache folder is chosen from the environment, how cached files are named, and
 * which names are recognised as cached frames. The choice is tested with values passed in, and
 * once through the real environment variable.
 */
#include "core/cache_paths.hpp"

#include <gtest/gtest.h>

#include "core/identity.hpp"
#include "harness/harness.hpp"

namespace tess {
namespace {

TEST(CachePaths, CacheDirChoice) {
  const std::string id = identity::kAppId;
  const struct {
    std::optional<std::string> xdg, home;
    std::string want;
  } cases[] = {
      {"/x/cache", "/home/ann", "/x/cache/" + id},
      {std::nullopt, "/home/ann", "/home/ann/.cache/" + id},
      {"", "/home/ann", "/home/ann/.cache/" + id},
      {"relative/cache", "/home/ann", "/home/ann/.cache/" + id},  // only absolute counts
      {std::nullopt, std::nullopt, "/var/tmp"},
      {std::nullopt, "", "/var/tmp"},
  };
  // The last member is the fallback folder. It is used as it stands, without the application id,
  // once neither variable gives a usable path.
  for (const auto& c : cases) {
    const CacheEnvironment env{c.xdg, c.home, "/var/tmp"};
    EXPECT_EQ(cache_dir_from(env).string(), c.want)
        << c.xdg.value_or("-") << " " << c.home.value_or("-");
    // Only a per-user place is one: the temporary directory is a last resort.
    const auto user = user_cache_dir_from(env);
    EXPECT_EQ(user.has_value(), c.want != "/var/tmp") << c.want;
    EXPECT_EQ(user.value_or("/var/tmp").string(), c.want);
  }
}

TEST(CachePaths, CacheDirReadsTheEnvironment) {
  test::ScopedEnv xdg("XDG_CACHE_HOME", "/somewhere/cache");
  EXPECT_EQ(cache_dir().string(), std::string("/somewhere/cache/") + identity::kAppId);
  EXPECT_EQ(frames_dir(cache_dir()).filename(), "frames");
  EXPECT_EQ(sounds_dir(cache_dir()).filename(), "sounds");
}

TEST(CachePaths, FileNames) {
  EXPECT_EQ(cache_file_name("capture", 412, 1765868400123456789, "bmp"),
            "capture-412-1765868400123456789.bmp");
  EXPECT_EQ(cache_file_name("preview", 1, 0, "png"), "preview-1-0.png");

  using namespace std::chrono;
  // Times before the epoch are clamped: 5 seconds before it gives 0, so no minus sign can get into
  // a file name.
  EXPECT_EQ(nanos_since_epoch(system_clock::time_point(nanoseconds(1765868400123456789))),
            1765868400123456789);
  EXPECT_EQ(nanos_since_epoch(system_clock::time_point(-seconds(5))), 0);
  EXPECT_GT(nanos_since_epoch(system_clock::now()), 1700000000000000000);
}

TEST(CachePaths, RecognisesCachedFrames) {
  // A frame's name is its kind, exactly two numbers and the extension belonging to that kind. The
  // refused names each break one part of this: the wrong extension, another prefix, an empty,
  // missing or extra number, or letters for digits. The last has the form of a dated picture name,
  // which must not pass for a cache file.
  const struct {
    const char* name;
    bool frame;
  } cases[] = {
      {"capture-412-1765868400123456789.bmp", true},
      {"preview-1-0.png", true},
      {"capture-412-1765868400123456789.png", false},  // a capture is a BMP
      {"preview-1-0.bmp", false},
      {"desktop-412.png", false},
      {"capture--1.bmp", false},
      {"capture-12.bmp", false},
      {"preview-1-2-3.png", false},
      {"preview-a-2.png", false},
      {"Tessvane_2026-01-05_07-03-09.png", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_cached_frame_name(c.name), c.frame) << c.name;
}

}  // namespace
}  // namespace tess
