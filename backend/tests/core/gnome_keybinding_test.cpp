/*
 * Pins the texts exchanged with GNOME's custom shortcut settings: accelerators, entry paths and
 * names, shell commands and quoted string lists. The tests are tables of input and exact expected
 * output, with no settings service involved. Two layers of quoting meet here: a command is first
 * quoted for the shell, then the result is quoted again as a GVariant string.
 */
#include "core/gnome_keybinding.hpp"

#include <gtest/gtest.h>

namespace tess::gnome {
namespace {

TEST(GnomeAccelerator, ConvertsOrRefuses) {
  // A null second member means the text must be refused. Matching is case-sensitive for modifiers
  // and function keys ("ctrl+A" and "Ctrl+f5" fail), while a single letter is lowered, so
  // "Super+Q" ends in "q". Repeated modifiers are kept as written.
  const std::pair<const char*, const char*> cases[] = {
      {"Ctrl+Shift+1", "<Control><Shift>1"},
      {"Ctrl+Shift+4", "<Control><Shift>4"},
      {"Ctrl+Shift+C", "<Control><Shift>c"},
      {"Alt+F4", "<Alt>F4"},
      {"Shift+F12", "<Shift>F12"},
      {"Ctrl+F01", "<Control>F01"},
      {"Super+Q", "<Super>q"},
      {"Win+Q", "<Super>q"},
      {"Meta+q", "<Super>q"},
      {"Control+Ctrl+x", "<Control><Control>x"},
      {"Shift+Ctrl+Alt+Super+Z", "<Shift><Control><Alt><Super>z"},
      {"Ctrl+Shift+F13", nullptr},
      {"Ctrl+f5", nullptr},
      {"Ctrl+F0", nullptr},
      {"Ctrl+F", "<Control>f"},
      {"Ctrl+Space", nullptr},
      {"Ctrl+.", nullptr},
      {"Ctrl+", nullptr},
      {"Ctrl++", nullptr},
      {"C", nullptr},
      {"", nullptr},
      {"ctrl+A", nullptr},
      {"Ctrl +A", nullptr},
      {"Hyper+A", nullptr},
  };
  for (const auto& [text, want] : cases) {
    auto got = accelerator(text);
    if (want) {
      ASSERT_TRUE(got) << "'" << text << "' gave none";
      EXPECT_EQ(*got, want) << "'" << text << "'";
    } else {
      // The message dereferences got, which is fine because gtest evaluates it only when the
      // expectation fails, that is, when got holds a value.
      EXPECT_FALSE(got) << "'" << text << "' gave " << *got;
    }
  }
}

TEST(GnomeEntry, PathTargetNameAndCommand) {
  EXPECT_EQ(
      entry_path("fixed_region"),
      "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/tessvane-fixed_region/");
  EXPECT_EQ(entry_target("region"),
            "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:"
            "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/tessvane-region/");
  EXPECT_EQ(entry_name("fixed_region"), "Tessvane: fixed region");
  EXPECT_EQ(entry_name("color"), "Tessvane: color");
  // A single quote inside the path closes the shell string, adds an escaped quote and reopens it,
  // so it's becomes 'it'\''s'. Within single quotes the shell leaves $(x) unexpanded.
  const std::pair<const char*, const char*> commands[] = {
      {"/usr/bin/quorvel-tessvane", "'/usr/bin/quorvel-tessvane' --tool fixed_region"},
      {"/opt/it's/tess", "'/opt/it'\\''s/tess' --tool fixed_region"},
      {"/a b/$(x)", "'/a b/$(x)' --tool fixed_region"},
  };
  for (const auto& [exe, want] : commands) EXPECT_EQ(entry_command(exe, "fixed_region"), want);
}

TEST(GnomeQuote, GVariantStringsAndLists) {
  // Here a quote or backslash gets a backslash in front, unlike in the shell form. The last case
  // feeds in a command that is already shell-quoted.
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "'plain'"},
      {"", "''"},
      {"it's", "'it\\'s'"},
      {"a\\b", "'a\\\\b'"},
      {"\\'", "'\\\\\\''"},
      {"'/x/it'\\''s' --tool region", "'\\'/x/it\\'\\\\\\'\\'s\\' --tool region'"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(quote(text), want) << text;
  EXPECT_EQ(quote_list({}), "[]");
  EXPECT_EQ(quote_list({"/org/a/", "/org/b'/"}), "['/org/a/', '/org/b\\'/']");
}

TEST(GnomeForeignPaths, KeepsOtherProgramsOrgPathsInOrder) {
  const std::string ours =
      "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/tessvane-region/";
  const std::string custom0 =
      "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";
  struct Case {
    std::string printed;
    std::vector<std::string> want;
  };
  // Our own entry and paths outside /org/ are dropped. "/org/b/" staying ahead of "/org/a/" shows
  // that nothing is sorted, and an error message or empty output gives an empty list.
  const Case cases[] = {
      {"@as []\n", {}},
      {"['" + custom0 + "', '" + ours + "']\n", {custom0}},
      {"['" + ours + "', '/org/b/', '/elsewhere/c/', '/org/a/']\n", {"/org/b/", "/org/a/"}},
      {"No such schema “org.gnome.settings-daemon.plugins.media-keys”\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(foreign_paths(c.printed), c.want) << c.printed;
}

}  // namespace
}  // namespace tess::gnome
