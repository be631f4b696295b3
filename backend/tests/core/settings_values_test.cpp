/*
 * Checks the small value rules around the settings: format names, the folder that pictures are
 * saved in, and UTF-8 handling. The folder tests set HOME and the XDG variables and write a
 * user-dirs.dirs file, because effective_save_dir falls back on the pictures folder when no folder
 * is remembered.
 */
#include <gtest/gtest.h>

#include "core/settings.hpp"
#include "core/user_dirs.hpp"
#include "core/utf8.hpp"
#include "harness/harness.hpp"

namespace tess {
namespace {

using test::ScopedEnv;
using test::TempDir;

// Case is folded but blanks are not trimmed, and a non-ASCII letter such as the one in the last
// row makes the name unknown.
TEST(NormalizedFormat, LowerCasesAsciiOnly) {
  const struct {
    const char* in;
    const char* out;  // nullptr: refused
  } cases[] = {
      {"png", "png"},    {"PNG", "png"},   {"WeBp", "webp"},
      {"BMP", "bmp"},    {"jpg", nullptr}, {" png", nullptr},
      {"png ", nullptr}, {"", nullptr},    {"p\xc3\x91g", nullptr},
  };
  for (const auto& c : cases) {
    auto r = normalized_format(c.in);
    ASSERT_EQ(r.ok(), c.out != nullptr) << c.in;
    if (c.out) {
      EXPECT_EQ(*r, c.out);
    } else {
      EXPECT_EQ(r.error(), "Choose PNG, WebP or BMP");
    }
  }
}

TEST(EffectiveSaveDir, RememberedFolderOrPicturesOrHere) {
  TempDir home;
  ScopedEnv h("HOME", home.path());
  ScopedEnv xdg("XDG_CONFIG_HOME", home / "cfg");
  ScopedEnv pictures("XDG_PICTURES_DIR", std::nullopt);
  Settings s;
  EXPECT_EQ(effective_save_dir(s), "./Tessvanes");  // no user-dirs file

  std::filesystem::create_directories(home / "cfg");
  test::write_file(
      home / "cfg/user-dirs.dirs",
      "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  EXPECT_EQ(effective_save_dir(s), home / "Bilder/Tessvanes");

  {
    // The environment variable wins over the Bilder entry in the file, for this block only.
    ScopedEnv env_pictures("XDG_PICTURES_DIR", "/srv/pics");
    EXPECT_EQ(effective_save_dir(s), "/srv/pics/Tessvanes");
  }

  // A remembered folder gets one closing slash if it lacks one, so /a/b becomes /a/b/. An empty
  // string counts as remembered and stays empty.
  const struct {
    std::string remembered, expected;
  } remembered[] = {{"/a/b", "/a/b/"}, {"/a/b/", "/a/b/"}, {"", ""}, {"/", "/"}};
  for (const auto& c : remembered) {
    s.last_save_dir = c.remembered;
    EXPECT_EQ(effective_save_dir(s), c.expected) << c.remembered;
  }
}

TEST(PicturesDir, UserDirsValues) {
  TempDir home;
  ScopedEnv h("HOME", home.path());
  ScopedEnv xdg("XDG_CONFIG_HOME", home.path());
  // Unset, so the answer has to come from the file, which is rewritten for each case.
  ScopedEnv pictures("XDG_PICTURES_DIR", std::nullopt);
  const struct {
    const char* line;
    std::optional<std::string> expected;
  } cases[] = {
      {"XDG_PICTURES_DIR=\"$HOME/Pictures\"", home / "Pictures"},
      {"  XDG_PICTURES_DIR=\"/abs/p\"  ", "/abs/p"},
      {"XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"", home / "My \"Pics\""},
      {"XDG_PICTURES_DIR=\"$HOME/\"", std::nullopt},  // disabled
      {"XDG_PICTURES_DIR=\"relative\"", std::nullopt},
      {"XDG_PICTURES_DIR=$HOME/Pictures", std::nullopt},  // unquoted
      {"# XDG_PICTURES_DIR=\"/x\"", std::nullopt},
  };
  for (const auto& c : cases) {
    test::write_file(home / "user-dirs.dirs", std::string(c.line) + "\n");
    const auto found = pictures_dir();
    EXPECT_EQ(found ? std::optional<std::string>(found->string()) : std::nullopt, c.expected)
        << c.line;
  }
}

TEST(Utf8, ValidityAndReplacement) {
  const struct {
    std::string in;
    bool valid;
    // One replacement character stands for each longest valid beginning: the cut-short f0 9f 98
    // gives one, but in ed a0 80 the second byte can't follow the first, so all three bytes are
    // replaced singly.
    std::string lossy;
  } cases[] = {
      {"plain", true, "plain"},
      {"\xc3\xa9", true, "\xc3\xa9"},
      {"\xf0\x9f\x98\x80", true, "\xf0\x9f\x98\x80"},
      {"a\xff"
       "b",
       false,
       "a\xef\xbf\xbd"
       "b"},
      {"\xc3", false, "\xef\xbf\xbd"},
      {"\xed\xa0\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
      {"\xf0\x9f\x98", false, "\xef\xbf\xbd"},                          // cut short
      {"\xc0\xaf", false, "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
    EXPECT_EQ(lossy_utf8(c.in), c.lossy) << c.in;
  }
}

}  // namespace
}  // namespace tess
