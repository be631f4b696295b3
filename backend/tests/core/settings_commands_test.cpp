/*
 * Runs the settings commands against recorders in place of the real follow-ups: writing the file,
 * the autostart entry, the tray, the shortcut registration and the sound. Most changes go through
 * the state first, then the write, then the remaining follow-ups; autostart begins with its entry
 * instead. Counters and error texts in the fixture let each test see how far a command got and
 * make a chosen step fail.
 */
#include "core/settings_commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/shortcut_text.hpp"

namespace tess {
namespace {

// Records every follow-up; each can be told to fail.
class SettingsCommandsTest : public ::testing::Test {
 protected:
  // The callbacks use members declared after commands, which don't exist yet while it is being
  // built. They may therefore run only once the fixture is complete.
  SettingsCommandsTest()
      : commands(state, SettingsFollowUps{
                            [this](const Settings& s) -> Status {
                              // Counted before the result is chosen, so failed attempts are
                              // recorded too.
                              ++writes;
                              written = s;
                              if (write_error.empty()) return {};
                              return fail(write_error);
                            },
                            [this](bool enabled) -> Status {
                              entries.push_back(enabled);
                              if (autostart_error.empty()) return {};
                              return fail(autostart_error);
                            },
                            [this]() -> Status {
                              ++trays;
                              // The tray takes the lock itself: it must be free here.
                              EXPECT_TRUE(state.lock().has_value());
                              if (tray_error.empty()) return {};
                              return fail(tray_error);
                            },
                            [this] {
                              ++refreshes;
                              EXPECT_TRUE(state.lock().has_value());
                            },
                            [this](std::string sound) { sounds.push_back(sound); },
                        }) {}

  // Copies the settings while the temporary lock is held and releases it on return, so a test can
  // call the next command straight away.
  Settings live() { return **state.lock(); }

  SettingsState state;
  SettingsCommands commands;
  int writes = 0, trays = 0, refreshes = 0;
  Settings written;
  std::vector<bool> entries;
  std::vector<std::string> sounds;
  std::string write_error, autostart_error, tray_error;
};

// The same argument goes to both commands. A text that isn't known, matched with its case, gives
// the default instead of an error or the last value: "Pop" follows "off" and still ends at
// "shutter".
TEST_F(SettingsCommandsTest, TextChoices) {
  const struct {
    const char* arg;
    std::string language, sound;
  } cases[] = {
      {"nl", "nl", "shutter"}, {"NL", "en", "shutter"}, {"", "en", "shutter"},
      {"pop", "en", "pop"},    {"off", "en", "off"},    {"Pop", "en", "shutter"},
  };
  for (const auto& c : cases) {
    auto lang = commands.set_language(c.arg);
    ASSERT_TRUE(lang.ok());
    EXPECT_EQ(lang->language, c.language) << c.arg;
    auto sound = commands.set_capture_sound(c.arg);
    ASSERT_TRUE(sound.ok());
    EXPECT_EQ(sound->capture_sound, c.sound) << c.arg;
    // The sound follow-up gets the value that was stored, not the argument.
    EXPECT_EQ(sounds.back(), c.sound);
    EXPECT_EQ(written, live());
  }
  // Six arguments give two writes each, but only the language rebuilds the tray.
  EXPECT_EQ(trays, 6);
  EXPECT_EQ(writes, 12);
}

TEST_F(SettingsCommandsTest, SetFormat) {
  auto png = commands.set_format("PNG");
  ASSERT_TRUE(png.ok());
  EXPECT_EQ(png->format, "png");
  EXPECT_EQ(commands.set_format("wEbP")->format, "webp");
  EXPECT_EQ(writes, 2);
  // Letter case is forgiven, but spaces and line ends are not trimmed. Unlike languages and
  // sounds, an unknown format is refused, and nothing is written.
  for (const char* bad : {"jpg", " png", "png ", "", "BMP\n"}) {
    auto answer = commands.set_format(bad);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Choose PNG, WebP or BMP");
  }
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(live().format, "webp");
}

// Selection sides are held to 16-16384 each. For the ruler, the orientation decides which side is
// the length (240-2400) and which the thickness (44-240): 126 x 820 upright means length 820 and
// thickness 126, while 100 x 300 lying flat becomes 240 by 240.
TEST_F(SettingsCommandsTest, Clamping) {
  const struct {
    bool horizontal;
    std::uint32_t w, h;
    std::uint32_t sel_w, sel_h, length, thickness;
  } cases[] = {
      {true, 0, 0, 16, 16, 240, 44},
      {true, 16385, 20000, 16384, 16384, 2400, 240},
      {true, 17, 15, 17, 16, 240, 44},
      {true, 4294967295u, 4294967295u, 16384, 16384, 2400, 240},
      {true, 100, 300, 100, 300, 240, 240},
      {true, 3000, 20, 3000, 20, 2400, 44},
      {false, 126, 820, 126, 820, 820, 126},
  };
  for (const auto& c : cases) {
    // Set directly, since remember_ruler_size gets only a width and a height. The lock is released
    // at the end of the statement, before the commands take it.
    state.lock().value()->ruler_horizontal = c.horizontal;
    auto sel = commands.update_selection_size(c.w, c.h);
    ASSERT_TRUE(sel.ok());
    EXPECT_EQ(sel->selection_width, c.sel_w) << c.w;
    EXPECT_EQ(sel->selection_height, c.sel_h) << c.h;
    auto ruler = commands.remember_ruler_size(c.w, c.h);
    ASSERT_TRUE(ruler.ok());
    EXPECT_EQ(ruler->ruler_length, c.length) << c.w << "x" << c.h;
    EXPECT_EQ(ruler->ruler_thickness, c.thickness) << c.w << "x" << c.h;
  }
}

// The last part must be a key and at least one part before it a known modifier in its exact
// spelling. Unknown parts pass beside a known one, as in "Foo+Shift+K". Function keys are read as
// numbers, so F01 and F012 count as 1 and 12, and a number too big for 64 bits must be refused,
// not wrapped. "Ctrl+F" is the letter F.
TEST_F(SettingsCommandsTest, ShortcutTextRules) {
  const struct {
    const char* text;
    bool accepted;
  } cases[] = {
      {"Ctrl+Shift+1", true},
      {"Win+a", true},
      {"Super+Z", true},
      {"Ctrl+F12", true},
      {"Ctrl+F01", true},
      {"Ctrl+F012", true},
      {"Alt+q", true},
      {"Ctrl+Foo+K", true},
      {"Foo+Shift+K", true},
      {"A", false},
      {"Ctrl+", false},
      {"ctrl+A", false},
      {"Ctrl + A", false},
      {"Ctrl+ A", false},
      {"Ctrl+F0", false},
      {"Ctrl+F13", false},
      {"Ctrl+f1", false},
      {"Ctrl+F", true},
      {"Ctrl+Esc", false},
      {"", false},
      {"+A", false},
      {"Shift+Ctrl", false},
      {"Ctrl+\xc3\xa9", false},
      {"Ctrl+F99999999999999999999", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_acceptable_shortcut(c.text), c.accepted) << c.text;
  }
}

// The text is checked before the action: "window" with "Esc" is wrong in both and gets the text's
// error. A shortcut is taken when another action holds exactly the same text.
TEST_F(SettingsCommandsTest, SetShortcutChecksInOrder) {
  const struct {
    const char* action;
    const char* text;
    const char* error;
  } cases[] = {
      {"window", "Esc", "Use at least one modifier plus A-Z, 0-9 or F1-F12"},
      {"window", "Ctrl+K", "Unknown shortcut action"},
      {"Region", "Ctrl+K", "Unknown shortcut action"},
      {"region", "Ctrl+Shift+2", "That shortcut is already assigned"},
      {"ruler", "Ctrl+Shift+1", "That shortcut is already assigned"},
  };
  for (const auto& c : cases) {
    auto answer = commands.set_shortcut(c.action, c.text);
    ASSERT_FALSE(answer.ok()) << c.action << " " << c.text;
    EXPECT_EQ(answer.error(), c.error);
  }
  // A refused shortcut leaves no trace: no write, no follow-up and the settings still at their
  // defaults.
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(refreshes + trays, 0);
  EXPECT_EQ(live(), Settings{});

  // Its own text, another order of modifiers and another letter case are all free.
  for (const char* text : {"Ctrl+Shift+1", "Shift+Ctrl+2", "Ctrl+Shift+c"}) {
    auto answer = commands.set_shortcut("region", text);
    ASSERT_TRUE(answer.ok()) << text;
    EXPECT_EQ(answer->shortcuts.region, text);
  }
  // Each accepted shortcut is written, registered and shown in the tray once.
  EXPECT_EQ(writes, 3);
  EXPECT_EQ(refreshes, 3);
  EXPECT_EQ(trays, 3);
}

// The change is made in memory before the write and isn't rolled back when the write fails. The
// caller gets the write's error, and the tray, shortcuts and sound are left alone.
TEST_F(SettingsCommandsTest, FailedWriteKeepsChangeInMemoryAndSkipsFollowUps) {
  write_error = "No space left on device (os error 28)";
  auto lang = commands.set_language("nl");
  ASSERT_FALSE(lang.ok());
  EXPECT_EQ(lang.error(), write_error);
  auto shortcut = commands.set_shortcut("ruler", "Alt+R");
  ASSERT_FALSE(shortcut.ok());
  EXPECT_EQ(shortcut.error(), write_error);
  auto sound = commands.set_capture_sound("pop");
  ASSERT_FALSE(sound.ok());
  EXPECT_EQ(commands.set_format("bmp").error(), write_error);
  EXPECT_EQ(trays + refreshes, 0);
  EXPECT_TRUE(sounds.empty());
  const Settings now = live();
  EXPECT_EQ(now.language, "nl");
  EXPECT_EQ(now.shortcuts.ruler, "Alt+R");
  EXPECT_EQ(now.capture_sound, "pop");
  EXPECT_EQ(now.format, "bmp");
}

// The tray comes last, so its error is answered when the change is already in memory and written.
// An error from these commands doesn't mean that nothing changed.
TEST_F(SettingsCommandsTest, TrayFailureIsAnsweredAfterTheChange) {
  tray_error = "The tray could not be built";
  auto lang = commands.set_language("nl");
  ASSERT_FALSE(lang.ok());
  EXPECT_EQ(lang.error(), tray_error);
  auto shortcut = commands.set_shortcut("color", "Alt+C");
  ASSERT_FALSE(shortcut.ok());
  EXPECT_EQ(shortcut.error(), tray_error);
  EXPECT_EQ(refreshes, 1);  // registered before the tray failed
  EXPECT_EQ(written.language, "nl");
  EXPECT_EQ(written.shortcuts.color, "Alt+C");
}

TEST_F(SettingsCommandsTest, SetAutostart) {
  // Stored as false first, so that the failed switch to true below can be told apart from a stored
  // one.
  auto off = commands.set_autostart(false);
  ASSERT_TRUE(off.ok());
  EXPECT_FALSE(off->autostart);
  autostart_error = "Permission denied (os error 13)";
  auto on = commands.set_autostart(true);
  ASSERT_FALSE(on.ok());
  EXPECT_EQ(on.error(), autostart_error);
  EXPECT_FALSE(live().autostart);
  // Only the first call wrote. The entry is changed before the settings, and its failure ends the
  // command there, though the attempt is still recorded in entries.
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(entries, (std::vector<bool>{false, true}));
}

// Checks that need no settings still give their own errors with a broken lock: a bad shortcut text
// and a bad format are refused before the lock is tried. get_settings and set_shortcut use a
// different lock text from the other commands.
TEST_F(SettingsCommandsTest, BrokenLock) {
  state.poison();
  EXPECT_EQ(commands.get_settings().error(), "Settings are locked");
  EXPECT_EQ(commands.set_shortcut("region", "Ctrl+K").error(), "Settings are locked");
  EXPECT_EQ(commands.set_shortcut("region", "K").error(),
            "Use at least one modifier plus A-Z, 0-9 or F1-F12");
  EXPECT_EQ(commands.set_format("jpg").error(), "Choose PNG, WebP or BMP");
  // All six commands run while this list is built, before the first answer is checked.
  for (auto answer : {commands.set_format("png"), commands.set_language("nl"),
                      commands.set_capture_sound("pop"), commands.update_selection_size(1, 1),
                      commands.remember_ruler_size(1, 1), commands.set_autostart(true)}) {
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Settings are temporarily locked");
  }
  // The autostart entry is changed before the lock is tried.
  EXPECT_EQ(entries, std::vector<bool>{true});
  EXPECT_EQ(writes + trays + refreshes, 0);
  EXPECT_TRUE(sounds.empty());
}

// with_settings applies no limits of its own: 3 and 100000 are stored as given, though
// update_selection_size would make them 16 and 16384. The write step is passed in by the caller
// and sees the changed settings.
TEST_F(SettingsCommandsTest, WithSettingsStoresUnbounded) {
  auto s = with_settings(state, 3, 100000, [this](const Settings& now) -> Status {
    written = now;
    return {};
  });
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->selection_width, 3u);
  EXPECT_EQ(written.selection_height, 100000u);
}

}  // namespace
}  // namespace tess
