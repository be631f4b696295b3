/*
 * Runs the settings storage against real files in temporary folders: where the path leads, what a
 * write leaves behind, and what startup makes of the file it finds. The fixture redirects
 * XDG_CONFIG_HOME, so persist_settings and load_startup_settings work on the same path that the
 * tests inspect directly. Expected bytes come from settings_file_text, so these tests pin the
 * agreement between disk and writer, not the JSON layout itself.
 */
#include "core/settings_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <regex>

#include "core/settings_json.hpp"
#include "harness/harness.hpp"

namespace tess {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

TEST(SettingsPath, FollowsTheConfigDirectory) {
  TempDir home;
  const struct {
    std::optional<std::string> xdg, home;
    std::string expected;
  } cases[] = {
      {"/cfg", home.path(), "/cfg/com.quorvel.tessvane/settings.json"},
      {std::nullopt, home.path(), home / ".config/com.quorvel.tessvane/settings.json"},
      // A relative XDG_CONFIG_HOME is ignored, as the base-directory rules say.
      {"relative", home.path(), home / ".config/com.quorvel.tessvane/settings.json"},
  };
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv h("HOME", c.home);
    EXPECT_EQ(settings_path(), c.expected);
  }
}

// Member order matters: dir is built first because both xdg and file are derived from it, and xdg
// must be in place before a test body asks for the settings path.
class PersistTest : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv xdg{"XDG_CONFIG_HOME", dir / "config"};
  fs::path file = dir / "config/com.quorvel.tessvane/settings.json";
};

TEST_F(PersistTest, WritesTheFileFormAndReadsItBack) {
  Settings s;
  s.language = "nl";
  s.last_save_dir = "/home/me/Shots";
  ASSERT_TRUE(persist_settings(s).ok());
  EXPECT_EQ(test::read_file(file), *settings_file_text(s));
  auto back = read_settings_file(file);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, s);
  // Nothing but the file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(PersistTest, PermissionsAreThoseOfAnInPlaceWrite) {
  // The mask is fixed so the expected mode doesn't depend on who runs the test: 0666 with 022
  // masked out gives 0644.
  const mode_t old_mask = ::umask(022);
  ASSERT_TRUE(persist_settings(Settings{}).ok());
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // An existing file's mode has to survive the next write, so a replacement created with the
  // default 0644 must not widen a file the user narrowed to 0600.
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  ASSERT_TRUE(persist_settings(Settings{}).ok());
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::umask(old_mask);
}

// Renaming a new file onto the link's own path would turn the link into a plain file and leave the
// target at {}. The link must survive and the new text must arrive behind it.
TEST_F(PersistTest, LinkedFileIsReplacedAtItsTarget) {
  TempDir dotfiles;
  const fs::path target = dotfiles / "tessvane-settings.json";
  test::write_file(target, "{}");
  fs::create_directories(file.parent_path());
  fs::create_symlink(target, file);
  Settings s;
  s.format = "webp";
  ASSERT_TRUE(persist_settings(s).ok());
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(test::read_file(target), *settings_file_text(s));
}

TEST_F(PersistTest, FailuresAnswerTheSystemTextAndLeaveTheFile) {
  ASSERT_TRUE(persist_settings(Settings{}).ok());
  const std::string before = test::read_file(file);

  Settings bad_path;
  // The byte 0xff can't occur in UTF-8, so this record has no JSON text, and the good file from
  // the first write must stay as it was.
  bad_path.last_save_dir = std::string("/tmp/\xff");
  auto refused = persist_settings(bad_path);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(test::read_file(file), before);

  // A file standing where the configuration folder should be.
  TempDir other;
  test::write_file(other / "config", "not a folder");
  ScopedEnv blocked("XDG_CONFIG_HOME", other / "config");
  auto failed = persist_settings(Settings{});
  ASSERT_FALSE(failed.ok());
  // regex_match covers the whole message: some system text, then the error number in brackets at
  // the very end.
  EXPECT_TRUE(std::regex_match(failed.error(), std::regex(".+ \\(os error [0-9]+\\)")))
      << failed.error();
}

TEST_F(PersistTest, ReadRefusesWhatCannotBeRead) {
  EXPECT_FALSE(read_settings_file(file).ok());  // missing
  fs::create_directories(file);                 // a folder in the file's place
  EXPECT_FALSE(read_settings_file(file).ok());
}

// A writer killed at any moment leaves the previous or the next file, never a torn one.
TEST_F(PersistTest, KilledWriterNeverLeavesAFileThatFailsToParse) {
  Settings small;
  Settings large;
  large.language = std::string(30000, 'x');  // far more than one page
  large.last_save_dir = "/somewhere";
  ASSERT_TRUE(persist_settings(small).ok());

  // The fixed seed repeats the same pauses of 0 to 80 ms on each run, though where a kill lands in
  // the writer still depends on scheduling.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pause_us(0, 80000);
  int torn = 0, saw_small = 0, saw_large = 0;
  for (int round = 0; round < 200; ++round) {
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(done[0]);
      // Starting at the round number makes the first record alternate: small in even rounds, large
      // in odd ones. The child stays in this loop until it is killed, so it runs none of the
      // fixture's destructors and the folder remains the parent's.
      for (int i = round;; ++i) {
        (void)persist_settings(i % 2 ? large : small);
        if (i == round) (void)!::write(done[1], "w", 1);
      }
    }
    ::close(done[1]);
    // The first write has landed, so a slow machine can't make every kill come too early.
    char byte;
    // The parent has closed its own write end, so if the child dies early this read returns 0 and
    // fails the test instead of blocking.
    ASSERT_EQ(::read(done[0], &byte, 1), 1);
    ::close(done[0]);
    ::usleep(static_cast<useconds_t>(pause_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Nothing is cleaned between rounds, so whatever a killed writer leaves behind is what the
    // next round's writer has to cope with.
    auto read = read_settings_file(file);
    if (read.ok() && *read == small) {
      ++saw_small;
    } else if (read.ok() && *read == large) {
      ++saw_large;
    } else {
      // Counts a file that can't be read or parsed, and also one that parses but equals neither
      // record.
      ++torn;
    }
  }
  EXPECT_EQ(torn, 0);
  // The kills landed while the writer was busy with both records.
  EXPECT_GT(saw_small, 0);
  EXPECT_GT(saw_large, 0);
}

}  // namespace
}  // namespace tess

namespace tess {
namespace {

class StartupTest : public PersistTest {
 protected:
  // The word struct is required in the return type, because the function stat hides the type of
  // the same name.
  struct stat info() {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st;
  }
};

TEST_F(StartupTest, NoFileGivesTheMigratedDefaultsOnDisk) {
  const Settings s = load_startup_settings();
  Settings expected;
  // The default of 126 goes through all the ruler steps: halved to 63, raised to 78, then brought
  // down to 64.
  expected.ruler_thickness = 64;
  expected.ruler_compacted = expected.ruler_readout_fit = expected.ruler_slimmed = true;
  EXPECT_EQ(s, expected);
  EXPECT_EQ(test::read_file(file), *settings_file_text(expected));
}

// A partial file keeps its language and gets defaults for the rest, while a duplicate key or
// trailing comma discards the whole file, so language falls back to en. In each case the migrated
// record replaces the text on disk.
TEST_F(StartupTest, BadOrPartialFilesAreReplacedWhole) {
  const struct {
    const char* text;
    std::string language;
  } cases[] = {
      {R"({"language":"nl"})", "nl"},
      {R"({"language":"nl","language":"nl"})", "en"},
      {R"({"language":"nl",})", "en"},
  };
  fs::create_directories(file.parent_path());
  for (const auto& c : cases) {
    test::write_file(file, c.text);
    const Settings s = load_startup_settings();
    EXPECT_EQ(s.language, c.language) << c.text;
    EXPECT_EQ(s.ruler_thickness, 64u);
    EXPECT_EQ(test::read_file(file), *settings_file_text(s)) << c.text;
  }
}

TEST_F(StartupTest, FullyMigratedFileIsNotRewritten) {
  Settings stored;
  stored.ruler_thickness = 200;  // out of the commands' bounds, kept as read
  stored.ruler_compacted = stored.ruler_readout_fit = stored.ruler_slimmed = true;
  ASSERT_TRUE(persist_settings(stored).ok());
  const struct stat before = info();
  EXPECT_EQ(load_startup_settings(), stored);
  const struct stat after = info();
  EXPECT_EQ(before.st_ino, after.st_ino);  // a write would have renamed a new file in
  // Catches a rewrite in place, which would keep the inode number.
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

}  // namespace
}  // namespace tess
