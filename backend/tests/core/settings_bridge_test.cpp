/*
 * Sends settings commands by name with JSON arguments through the dispatcher and checks both the
 * answer and the file on disk. Writing is real, into a temporary config folder, while the other
 * follow-ups do nothing and succeed. A change therefore travels from JSON to the state, then to
 * the file, and back as compact JSON.
 */
#include "core/settings_bridge.hpp"

#include <gtest/gtest.h>

#include "core/settings_file.hpp"
#include "core/settings_json.hpp"
#include "harness/harness.hpp"

namespace tess {
namespace {

using test::ScopedEnv;
using test::TempDir;

// The settings commands as a page reaches them, writing the real file.
class SettingsBridgeTest : public ::testing::Test {
 protected:
  SettingsBridgeTest()
      : commands(state, SettingsFollowUps{
                            [](const Settings& s) { return persist_settings(s); },
                            [](bool) -> Status { return {}; },
                            []() -> Status { return {}; },
                            [] {},
                            [](std::string) {},
                        }) {
    add_settings_commands(dispatcher, commands);
  }

  // The order of these members matters. The folder must exist before the variable points into it,
  // and the state before the commands that use it; destruction runs the other way round.
  TempDir dir;
  ScopedEnv xdg{"XDG_CONFIG_HOME", dir / "config"};
  SettingsState state;
  SettingsCommands commands;
  Dispatcher dispatcher;
};

// "BMP" is stored in lower case. The answer and the file hold the same settings in two different
// text forms.
TEST_F(SettingsBridgeTest, AnswersTheCompactFormAndWritesTheFile) {
  auto answer = dispatcher.dispatch("set_format", std::string_view(R"({"format":"BMP"})"));
  ASSERT_TRUE(answer.ok()) << answer.error();
  Settings expected;
  expected.format = "bmp";
  EXPECT_EQ(*answer, *settings_compact_text(expected));
  EXPECT_EQ(test::read_file(settings_path()), *settings_file_text(expected));

  auto size = dispatcher.dispatch("update_selection_size",
                                  std::string_view(R"({"width":0,"height":20000})"));
  // The sizes are brought into range instead of refused: 0 becomes 16 and 20000 becomes 16384.
  ASSERT_TRUE(size.ok());
  EXPECT_NE(size->find(R"("selection_width":16,"selection_height":16384)"), std::string::npos);

  auto refused = dispatcher.dispatch("set_shortcut", std::string_view(R"({"action":"region"})"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "invalid args `shortcut` for command `set_shortcut`: command set_shortcut missing "
            "required key shortcut");
}

TEST_F(SettingsBridgeTest, UnwritableFolderFailsEveryChangeButKeepsIt) {
  // A plain file in the place of the config folder makes the write fail, whatever rights the test
  // runs with.
  test::write_file(dir / "config", "a file where the folder goes");
  auto answer = dispatcher.dispatch("set_language", std::string_view(R"({"language":"nl"})"));
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().find("(os error "), std::string::npos) << answer.error();
  auto now = dispatcher.dispatch("get_settings", std::string_view("{}"));
  ASSERT_TRUE(now.ok());
  EXPECT_NE(now->find(R"("language":"nl")"), std::string::npos);
}

TEST_F(SettingsBridgeTest, UnencodablePathAnswersAJsonError) {
  // The byte 0xff can't occur in valid UTF-8, so this path has no JSON form. The temporary lock
  // ends with this statement, before the dispatcher needs it.
  state.lock().value()->last_save_dir = std::string("/home/\xff");
  auto answer = dispatcher.dispatch("get_settings", std::string_view("{}"));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "JSON error: path contains invalid UTF-8 characters");
  // A change is written before it is answered, so the write's error comes back, without the "JSON
  // error: " prefix.
  auto change = dispatcher.dispatch("set_format", std::string_view(R"({"format":"png"})"));
  ASSERT_FALSE(change.ok());
  EXPECT_EQ(change.error(), "path contains invalid UTF-8 characters");  // the write's text
}

// An empty value still counts as present, while one that isn't valid UTF-8 answers the same as
// none.
TEST_F(SettingsBridgeTest, IsSnap) {
  const struct {
    std::optional<std::string> value;
    const char* answer;
  } cases[] = {{std::nullopt, "false"}, {"", "true"}, {"tessvane", "true"}, {"\xff", "false"}};
  for (const auto& c : cases) {
    ScopedEnv snap("SNAP_NAME", c.value);
    auto answer = dispatcher.dispatch("is_snap", std::string_view("{}"));
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, c.answer);
  }
}

}  // namespace
}  // namespace tess
