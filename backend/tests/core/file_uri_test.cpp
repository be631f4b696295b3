/*
 * Checks the turning of file URIs into local paths and the search for the closest folder that
 * exists. The first is a pure text conversion, tested by a table in which an empty optional means
 * refusal. The second looks at the real file system, so its tests build a temporary tree and
 * compare the paths found.
 */
#include "core/file_uri.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "harness/harness.hpp"

namespace tess {
namespace {

struct UriCase {
  const char* uri;
  std::optional<std::string> path;
};

TEST(FileUri, GivesTheLocalPathOrRefuses) {
  // The host must be empty or exactly localhost, while the scheme may be in any case. Escapes take
  // hex digits of either case, so %c3%a9 and %C3%A9 give the same two bytes, and a plus sign stays
  // a plus sign. An escape that is cut off or not hex refuses the whole URI.
  const UriCase cases[] = {
      UriCase{"file:///tmp/a.png", "/tmp/a.png"},
      UriCase{"file:///home/u/My%20Shots/a%20b.png", "/home/u/My Shots/a b.png"},
      UriCase{"file://localhost/home/u/a.png", "/home/u/a.png"},
      UriCase{"FILE:///tmp/a.png", "/tmp/a.png"},
      UriCase{"file:///tmp/%c3%a9t%C3%A9", "/tmp/\xc3\xa9t\xc3\xa9"},
      // Raw bytes stay raw: a file name need not be UTF-8.
      UriCase{"file:///tmp/%ff.png", "/tmp/\xff.png"},
      UriCase{"file:///tmp/a+b.png", "/tmp/a+b.png"}, UriCase{"file:///", "/"},
      UriCase{"https://example.org/a.png", std::nullopt},
      UriCase{"smb://server/share/a.png", std::nullopt},
      UriCase{"file://server/share/a.png", std::nullopt},
      UriCase{"file://localhostile/a.png", std::nullopt}, UriCase{"file://", std::nullopt},
      UriCase{"file:", std::nullopt}, UriCase{"", std::nullopt},
      UriCase{"file:///tmp/100%", std::nullopt}, UriCase{"file:///tmp/a%2", std::nullopt},
      UriCase{"file:///tmp/a%zz.png", std::nullopt},
      // An escaped NUL would cut the path short at the system call.
      UriCase{"file:///tmp/a%00.png", std::nullopt}};
  for (const UriCase& c : cases) {
    std::optional<std::filesystem::path> path = path_from_file_uri(c.uri);
    ASSERT_EQ(path.has_value(), c.path.has_value()) << c.uri;
    if (path) {
      EXPECT_EQ(path->native(), *c.path) << c.uri;
    }
  }
}

TEST(NearestExistingFolder, WalksUpToAFolderThatExists) {
  test::TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir / "a/b");
  test::write_file(dir / "a/file", "x");
  // Links are resolved first, because paths are compared as text and one folder may be reachable
  // under two names.
  fs::path root = fs::canonical(dir.path());

  // Three missing levels, as in a/b/not/yet/made, are climbed one after another up to a/b. The
  // answer also drops a trailing slash and resolves dot-dot parts.
  struct Case {
    fs::path asked;
    fs::path expected;
  } cases[] = {
      {root / "a/b", root / "a/b"},
      {root / "a/b/", root / "a/b"},
      {root / "a/b/not/yet/made", root / "a/b"},
      {root / "missing", root},
      // A file where a folder was expected: its folder.
      {root / "a/file", root / "a"},
      {root / "a/file/below", root / "a"},
      {root / "a/../a/b/x", root / "a/b"},
  };
  for (const Case& c : cases) {
    std::optional<fs::path> got = nearest_existing_folder(c.asked);
    ASSERT_TRUE(got) << c.asked;
    EXPECT_EQ(*got, c.expected) << c.asked;
  }
}

TEST(NearestExistingFolder, TakesARelativeFolderFromTheCurrentDirectory) {
  test::TempDir dir;
  std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::optional<std::filesystem::path> got = nearest_existing_folder("Tessvanes");
  // The current directory is shared by the whole process, so it is put back before any assertion
  // can leave the test and before the temporary folder is removed.
  std::filesystem::current_path(saved);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::filesystem::canonical(dir.path()));
}

}  // namespace
}  // namespace tess
