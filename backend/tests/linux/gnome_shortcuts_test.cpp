// GNOME custom keybindings written through the real gsettings and the real media-keys schema,
// into a keyfile store of the test's own.
#include "linux/gnome_shortcuts.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include "core/gnome_keybinding.hpp"
#include "harness/harness.hpp"
#include "linux/stderr_capture.hpp"

namespace tess::gnome {
namespace {

// A std::string, so that literals can be joined to it with +.
const std::string kFolder = kEntryFolder;

class GnomeShortcuts : public ::testing::Test {
 protected:
  // Runs once the members below are built, so this call already sees the test's own bus and store.
  // A machine without the schema skips the tests instead of failing them.
  void SetUp() override {
    int status = -1;
    test::run_capture({"gsettings", "list-keys", kEntrySchema}, &status);
    if (status != 0) GTEST_SKIP() << "the media-keys schema is not installed";
  }

  // gsettings prints values in GVariant text form, so a string comes back with its quotes and an
  // empty one reads as ''. Only the newline at the end is cut off.
  std::string get(const std::string& schema, const std::string& key) {
    std::string out = test::run_capture({"gsettings", "get", schema, key});
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  std::string list() { return get(kListSchema, kListKey); }
  std::string entry(const std::string& action, const std::string& key) {
    return get(entry_target(action), key);
  }
  // Takes the list in GVariant text form. A failed ASSERT leaves only this helper, so the calling
  // test would still go on.
  void set_list(const std::string& value) {
    ASSERT_TRUE(gsettings({"set", kListSchema, kListKey, value}));
  }

  test::SessionBus bus;
  test::TempDir config;
  test::ScopedEnv backend{"GSETTINGS_BACKEND", "keyfile"};
  test::ScopedEnv config_home{"XDG_CONFIG_HOME", config.path()};
};

TEST_F(GnomeShortcuts, InstallWritesEntriesAfterOtherProgramsPaths) {
  set_list("['/org/other/custom0/', '" + kFolder + "tessvane-window/', '/elsewhere/x/']");
  ShortcutSettings s;
  s.fixed_region = "Ctrl+Shift+F13";  // no GNOME form: left out
  test::StderrCapture err;
  install_gnome_for("/usr/bin/quorvel-tessvane", shortcut_pairs(s));
  EXPECT_EQ(err.text(), "");
  // The foreign '/org/other/custom0/' stays in front and the new entries follow in the order of
  // the pairs. The old window entry and '/elsewhere/x/' are no longer listed, and fixed_region has
  // no entry.
  EXPECT_EQ(list(), "['/org/other/custom0/', '" + kFolder + "tessvane-region/', '" + kFolder +
                        "tessvane-fullscreen/', '" + kFolder + "tessvane-color/', '" + kFolder +
                        "tessvane-magnifier/', '" + kFolder + "tessvane-ruler/']");
  struct Want {
    const char* action;
    const char* name;
    const char* binding;
  };
  // Modifiers turn into bracketed names and a letter into lower case, so a shortcut of
  // Ctrl+Shift+C is stored as <Control><Shift>c.
  const Want wants[] = {
      {"region", "'Tessvane: region'", "'<Control><Shift>1'"},
      {"fullscreen", "'Tessvane: fullscreen'", "'<Control><Shift>4'"},
      {"color", "'Tessvane: color'", "'<Control><Shift>c'"},
      {"ruler", "'Tessvane: ruler'", "'<Control><Shift>r'"},
  };
  for (const auto& w : wants) {
    EXPECT_EQ(entry(w.action, "name"), w.name);
    EXPECT_EQ(entry(w.action, "binding"), w.binding);
    // The path is stored in single quotes for the shell. Since the text then contains single
    // quotes, gsettings prints the whole value in double quotes.
    EXPECT_EQ(entry(w.action, "command"),
              std::string("\"'/usr/bin/quorvel-tessvane' --tool ") + w.action + "\"");
  }
  // Nothing was written for it, so the schema's empty default shows.
  EXPECT_EQ(entry("fixed_region", "binding"), "''");
}

TEST_F(GnomeShortcuts, AQuoteInTheExecutablePathSurvivesBothQuotings) {
  // The path holds a quote, a blank and one backslash. For the shell, the quote closes the quoted
  // part, is written as \' and opens it again: it's becomes 'it'\''s'.
  install_gnome_for("/opt/it's \\here/tess", {{"fixed_region", "Alt+F4"}});
  EXPECT_EQ(entry("fixed_region", "name"), "'Tessvane: fixed region'");
  EXPECT_EQ(entry("fixed_region", "binding"), "'<Alt>F4'");
  // gsettings prints the stored text in double quotes, backslashes doubled.
  EXPECT_EQ(entry("fixed_region", "command"),
            "\"'/opt/it'\\\\''s \\\\here/tess' --tool fixed_region\"");
  // The desktop splits the stored command with GLib's shell rules: the path stays one word.
  const char* stored = "'/opt/it'\\''s \\here/tess' --tool fixed_region";
  // This literal is the command checked above without gsettings' own quoting. The two are tied
  // only by their text, so a change to one needs the same change in the other.
  gchar** argv = nullptr;
  ASSERT_TRUE(g_shell_parse_argv(stored, nullptr, &argv, nullptr));
  ASSERT_EQ(g_strv_length(argv), 3u);
  EXPECT_STREQ(argv[0], "/opt/it's \\here/tess");
  EXPECT_STREQ(argv[1], "--tool");
  EXPECT_STREQ(argv[2], "fixed_region");
  // GLib allocated the array and its strings, so they are given back here.
  g_strfreev(argv);
}

TEST_F(GnomeShortcuts, ReinstallDropsEntriesThatNoLongerConvert) {
  install_gnome_for("/x/tess", shortcut_pairs(ShortcutSettings{}));
  ShortcutSettings s;
  s.region = "Space";
  // "Space" has no GNOME form, so only the ruler is left. The entries of the first install that
  // are not passed again leave the list as well.
  install_gnome_for("/x/tess", {{"region", s.region}, {"ruler", s.ruler}});
  EXPECT_EQ(list(), "['" + kFolder + "tessvane-ruler/']");
}

TEST_F(GnomeShortcuts, RemoveResetsEntriesAndKeepsOtherPrograms) {
  set_list("['/org/other/custom0/', '/elsewhere/x/']");
  install_gnome_for("/x/tess", shortcut_pairs(ShortcutSettings{}));
  // Makes sure there is something to reset, or the checks for '' below would prove nothing.
  ASSERT_NE(entry("region", "binding"), "''");
  // No install here writes a window entry, so it is set by hand: removal has to reset it too.
  ASSERT_TRUE(gsettings({"set", entry_target("window"), "binding", "'<Super>w'"}));
  test::StderrCapture err;
  remove_gnome();
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(list(), "['/org/other/custom0/']");
  for (const char* action : {"region", "window", "ruler"}) {
    EXPECT_EQ(entry(action, "binding"), "''") << action;
    EXPECT_EQ(entry(action, "name"), "''") << action;
  }
}

TEST_F(GnomeShortcuts, WithoutGsettingsNothingIsWrittenOrPrinted) {
  set_list("['/org/other/custom0/']");
  test::TempDir empty;
  {
    // With an empty folder as PATH, gsettings cannot be found. The block ends before the last
    // checks because they run gsettings themselves and need the old PATH back.
    test::ScopedEnv path("PATH", empty.path());
    test::StderrCapture err;
    install_gnome_for("/x/tess", shortcut_pairs(ShortcutSettings{}));
    remove_gnome();
    EXPECT_EQ(err.text(), "");
  }
  EXPECT_EQ(list(), "['/org/other/custom0/']");
  EXPECT_EQ(entry("region", "binding"), "''");
}

TEST_F(GnomeShortcuts, AListThatCannotBeWrittenIsReported) {
  set_list("['/org/other/custom0/']");
  ASSERT_TRUE(gsettings({"set", entry_target("region"), "name", "'x'"}));
  // The store's file turned into a folder: every write fails.
  const std::string store = config.path() + "/glib-2.0/settings/keyfile";
  test::run_capture({"rm", "-f", store});
  test::run_capture({"mkdir", "-p", store});
  test::StderrCapture err;
  // The entry's own writes fail along with the list, yet exactly one line is expected.
  install_gnome_for("/x/tess", {{"region", "Ctrl+Shift+1"}});
  EXPECT_EQ(err.text(), "Tessvane: could not register GNOME shortcuts\n");
}

}  // namespace
}  // namespace tess::gnome
