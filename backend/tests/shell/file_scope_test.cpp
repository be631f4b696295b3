// Path rules of the file scope that need no web view.
#include "shell/file_scope.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "harness/harness.hpp"

namespace tess::test {
namespace {

using shell::FileVerdict;

TEST(FileScope, PathWithinComparesWholeComponents) {
  struct Case {
    const char* path;
    const char* dir;
    bool within;
  } cases[] = {
      {"/a/cache", "/a/cache", true},
      {"/a/cache/x.png", "/a/cache", true},
      {"/a/cache2/x.png", "/a/cache", false},
      {"/a/cach", "/a/cache", false},
      {"/a/cache/x", "/a/cache/", true},
      {"/a", "/a/cache", false},
      {"/anything", "/", true},
      {"", "/a", false},
  };
  for (auto& c : cases)
    EXPECT_EQ(shell::path_within(c.path, c.dir), c.within) << c.path << " in " << c.dir;
}

TEST(FileScope, PercentDecodingRefusesBrokenEscapesAndNul) {
  EXPECT_EQ(shell::percent_decode("/a%20b/%C3%BC"), "/a b/ü");
  EXPECT_EQ(shell::percent_decode("/%2e%2E/x"), "/../x");
  for (const char* bad : {"/a%2", "/a%", "/a%zz", "/a%00b"})
    EXPECT_FALSE(shell::percent_decode(bad).has_value()) << bad;
}

TEST(FileScope, EncodingRoundTrips) {
  const std::string path = "/tmp/a b/ü%#?&.png";
  EXPECT_EQ(shell::percent_decode(shell::percent_encode_path(path)), path);
  EXPECT_EQ(shell::percent_encode_path("/c/x-1_.png"), "/c/x-1_.png");
}

// The scope is resolved once: a link to it still matches files reached through the real path.
TEST(FileScope, ScopeBehindALinkIsResolved) {
  TempDir root;
  std::filesystem::create_directories(root / "real/cache");
  std::filesystem::create_symlink(root / "real", root / "alias");
  write_file(root / "real/cache/x.txt", "x");
  shell::FileScope scope(root / "alias/cache");
  EXPECT_EQ(scope.decide(root / "real/cache/x.txt").verdict, FileVerdict::Allowed);
  EXPECT_EQ(scope.decide(root / "alias/cache/x.txt").verdict, FileVerdict::Allowed);
  EXPECT_EQ(scope.decide(root / "alias/cache/y.txt").verdict, FileVerdict::Missing);
  EXPECT_EQ(scope.decide("relative/x.txt").verdict, FileVerdict::Outside);
}

// A scope that does not exist yet refuses everything until it is created.
TEST(FileScope, ScopeCreatedLater) {
  TempDir root;
  shell::FileScope scope(root / "later");
  EXPECT_EQ(scope.decide(root / "later/x.txt").verdict, FileVerdict::Outside);
  std::filesystem::create_directories(root / "later");
  write_file(root / "later/x.txt", "x");
  EXPECT_EQ(scope.decide(root / "later/x.txt").verdict, FileVerdict::Allowed);
}

// The system's temporary folder holds other programs' files: a scope that is that folder, or
// lies above it, serves nothing, however the folder was named. A folder below it still does.
TEST(FileScope, TheTemporaryFolderIsNeverInScope) {
  TempDir root;
  const std::string tmp = root / "tmp";
  std::filesystem::create_directories(tmp + "/cache");
  std::filesystem::create_symlink(tmp, root / "tmp-link");
  write_file(tmp + "/x.txt", "x");
  write_file(tmp + "/cache/x.txt", "x");
  const std::string link = root / "tmp-link";
  const struct {
    const char* variable;
    std::string value, scope;
    FileVerdict want;
  } cases[] = {
      {"TMPDIR", tmp, tmp, FileVerdict::Outside},
      {"TMPDIR", tmp, link, FileVerdict::Outside},
      {"TMPDIR", link, tmp, FileVerdict::Outside},
      {"TMPDIR", tmp, root.path(), FileVerdict::Outside},  // above it
      {"TMP", tmp, tmp, FileVerdict::Outside},
      {"TEMP", tmp, tmp, FileVerdict::Outside},
      {"TEMPDIR", tmp, tmp, FileVerdict::Outside},
      {"TMPDIR", tmp, tmp + "/cache", FileVerdict::Allowed},
  };
  for (const auto& c : cases) {
    ScopedEnv named(c.variable, c.value);
    shell::FileScope scope(c.scope);
    const std::string file = c.want == FileVerdict::Allowed ? tmp + "/cache/x.txt" : tmp + "/x.txt";
    EXPECT_EQ(scope.decide(file).verdict, c.want) << c.variable << "=" << c.value << " " << c.scope;
  }
  // The folder taken when none is named; the test's own folder lies in it.
  ScopedEnv none("TMPDIR", std::nullopt);
  EXPECT_EQ(shell::FileScope("/tmp").decide(tmp + "/x.txt").verdict, FileVerdict::Outside);
  EXPECT_EQ(shell::FileScope("/").decide(tmp + "/x.txt").verdict, FileVerdict::Outside);
}

}  // namespace
}  // namespace tess::test
