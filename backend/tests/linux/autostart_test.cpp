/*
 * Checks the desktop entry that starts the program at login, by writing it into a temporary config
 * folder and examining the result. The text is compared directly, put through
 * desktop-file-validate, and parsed back with GLib to see which arguments a desktop would get. The
 * fixture points XDG_CONFIG_HOME at the temporary folder and removes SNAP_NAME, so that neither
 * the user's own entries nor a surrounding snap affects the outcome.
 */
#include "linux/autostart.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "harness/harness.hpp"

namespace tess {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

class AutostartTest : public ::testing::Test {
 protected:
  // Must stay the first member: the config variable and the entry path are built from it, and
  // reverse destruction restores the environment before the folder is removed.
  TempDir dir;
  ScopedEnv xdg{"XDG_CONFIG_HOME", dir / "config"};
  ScopedEnv snap{"SNAP_NAME", std::nullopt};
  std::string entry = dir / "config/autostart/tessvane.desktop";

  // desktop-file-validate's verdict; its complaints on failure.
  testing::AssertionResult validates() {
    int status = -1;
    const std::string out = test::run_capture({"desktop-file-validate", entry}, &status);
    if (status == 0 && out.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "status " << status << ": " << out;
  }

  // The program and arguments a desktop reads from the Exec key, by GLib's parsers.
  std::vector<std::string> exec_argv() {
    GKeyFile* file = g_key_file_new();
    std::vector<std::string> argv;
    if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
      // Two layers of escaping come off in turn. GLib's key file reader first turns a double
      // backslash before $HOME into a single one, then the shell parser removes that one inside
      // the quotes and leaves a plain $HOME.
      gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
      gchar** parsed = nullptr;
      if (exec && g_shell_parse_argv(exec, nullptr, &parsed, nullptr)) {
        for (gchar** p = parsed; *p; ++p) argv.emplace_back(*p);
        g_strfreev(parsed);
      }
      g_free(exec);
    }
    g_key_file_free(file);
    return argv;
  }
};

TEST_F(AutostartTest, EnableWritesTheNineLinesForTheRunningProgram) {
  // With no config folder at the start, enabling has to create both missing folder levels.
  ASSERT_FALSE(fs::exists(dir / "config"));
  ASSERT_TRUE(autostart::configure(true).ok());
  // The running program is this test binary, so its own path and stem are expected. The plain
  // comparison holds only while that path needs no quoting or percent doubling.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string name = fs::path(self).stem().string();
  EXPECT_EQ(test::read_file(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=(Tess)vane\n"
            "Comment=Screen capture, color picker and pixel ruler\n"
            "Exec=" +
                self +
                " --minimized\n"
                "Icon=" +
                name +
                "\n"
                "Terminal=false\n"
                "NoDisplay=true\n"
                "X-GNOME-Autostart-enabled=true\n");
  EXPECT_TRUE(validates());
  EXPECT_EQ(exec_argv(), (std::vector<std::string>{self, "--minimized"}));

  // Enabling again rewrites with the current path.
  test::write_file(entry, "stale");
  ASSERT_TRUE(autostart::configure(true).ok());
  EXPECT_EQ(exec_argv(), (std::vector<std::string>{self, "--minimized"}));

  ASSERT_TRUE(autostart::configure(false).ok());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(autostart::configure(false).ok());  // nothing to remove
}

// The expected lines carry two layers of escaping plus that of C++ literals. Exec quoting puts one
// backslash before a dollar sign, backquote, double quote or backslash, and the key file format
// then doubles each backslash. A single backslash in the path thus becomes two and then four in
// the file, written as eight in the literal.
TEST_F(AutostartTest, ExecPathIsQuotedOnlyWhenItMustBe) {
  const struct {
    std::string path;
    std::string exec_line;
  } cases[] = {
      {"/usr/bin/quorvel-tessvane", "Exec=/usr/bin/quorvel-tessvane --minimized"},
      {"/opt/a-b_c.d/+x=y,z@1/quorvel-tessvane",
       "Exec=/opt/a-b_c.d/+x=y,z@1/quorvel-tessvane --minimized"},
      {"/home/me/My Apps/quorvel-tessvane",
       "Exec=\"/home/me/My Apps/quorvel-tessvane\" --minimized"},
      {"/opt/$HOME/t", "Exec=\"/opt/\\\\$HOME/t\" --minimized"},
      {"/opt/say \"hi\"/t", "Exec=\"/opt/say \\\\\"hi\\\\\"/t\" --minimized"},
      {"/opt/back\\slash/t", "Exec=\"/opt/back\\\\\\\\slash/t\" --minimized"},
      {"/opt/it's (new) `x`/t", "Exec=\"/opt/it's (new) \\\\`x\\\\`/t\" --minimized"},
      {"/opt/100%/t", "Exec=/opt/100%%/t --minimized"},
      {"/opt/a;b&c|d/t", "Exec=\"/opt/a;b&c|d/t\" --minimized"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(autostart::configure_for(true, c.path).ok()) << c.path;
    const std::string text = test::read_file(entry);
    // The line breaks on both sides make this match a whole line, so extra text before or after
    // the command fails.
    EXPECT_NE(text.find("\n" + c.exec_line + "\n"), std::string::npos) << text;
    EXPECT_TRUE(validates()) << c.path;
    // A percent sign is doubled because Exec uses single ones for field codes. GLib's shell parser
    // does not undo that, so 100%% would come back unchanged and differ from the path.
    if (c.path.find('%') == std::string::npos) {
      EXPECT_EQ(exec_argv(), (std::vector<std::string>{c.path, "--minimized"})) << c.path;
    }
  }
}

// Only the last extension is dropped for the icon, so a.b.c gives a.b, and the root path, which
// has no file name, falls back to tessvane. A byte that is not UTF-8 becomes the replacement
// character U+FFFD, the bytes ef bf bd.
TEST_F(AutostartTest, IconNameAndUnreadablePath) {
  const struct {
    std::string path, icon;
  } cases[] = {
      {"/usr/bin/quorvel-tessvane", "quorvel-tessvane"},
      {"/opt/tess.bin", "tess"},
      {"/opt/a.b.c", "a.b"},
      {"/", "tessvane"},
  };
  for (const auto& c : cases) {
    const std::string text = autostart::desktop_entry(c.path);
    EXPECT_NE(text.find("\nIcon=" + c.icon + "\n"), std::string::npos) << c.path << "\n" << text;
  }
  const std::string bad = autostart::desktop_entry(std::string("/opt/t\xff/x"));
  EXPECT_NE(bad.find("Exec=/opt/t\xef\xbf\xbd/x --minimized\n"), std::string::npos);
}

TEST_F(AutostartTest, SnapLeavesTheEntryAlone) {
  {
    // An empty value still counts as being inside a snap: what matters is that the variable is
    // set.
    ScopedEnv in_snap("SNAP_NAME", "");
    ASSERT_TRUE(autostart::configure(true).ok());
    EXPECT_FALSE(fs::exists(entry));
  }
  // The inner scope has ended, so SNAP_NAME is unset again and the entry is really written. The
  // next two blocks need it to exist.
  ASSERT_TRUE(autostart::configure(true).ok());
  {
    ScopedEnv in_snap("SNAP_NAME", "tessvane");
    ASSERT_TRUE(autostart::configure(false).ok());
    EXPECT_TRUE(fs::exists(entry));
  }
  {
    // Not UTF-8: counts as unset.
    ScopedEnv not_snap("SNAP_NAME", std::string("\xff"));
    ASSERT_TRUE(autostart::configure(false).ok());
    EXPECT_FALSE(fs::exists(entry));
  }
}

TEST_F(AutostartTest, WriteFailureAnswersTheSystemText) {
  // The parent folder exists too, so the failure comes from opening the file itself, which Linux
  // reports as error 21.
  fs::create_directories(entry);  // a folder where the file goes
  auto status = autostart::configure(true);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace tess
