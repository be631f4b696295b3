// The commands the running program registers: every name the pages call, each argument key
// with its kind and decoding order, and the answers of the commands without arguments before
// any capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/command_hook_client.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "linux/stand_in_portal.hpp"

namespace tess::test {
namespace {

using nlohmann::json;

enum class Kind { Text, Flag, U32, F64, Rect };

struct Key {
  const char* name;
  Kind kind;
};

struct Command {
  const char* name;
  std::vector<Key> keys;  // in decoding order
};

// What the pages call, with the keys exactly as they send them.
const std::vector<Command>& commands() {
  // The order within a command's keys is itself under test. With "saveAs" listed before "format",
  // save_preview would still be refused over "format" and the comparison would fail.
  static const std::vector<Command> table = {
      {"is_snap", {}},
      {"copy_text", {{"text", Kind::Text}}},
      {"start_tool", {{"mode", Kind::Text}}},
      {"set_format", {{"format", Kind::Text}}},
      {"show_ruler", {}},
      {"get_capture", {}},
      {"get_preview", {}},
      {"reopen_main", {}},
      {"save_preview", {{"format", Kind::Text}, {"saveAs", Kind::Flag}}},
      {"copy_capture", {}},
      {"set_language", {{"language", Kind::Text}}},
      {"set_shortcut", {{"action", Kind::Text}, {"shortcut", Kind::Text}}},
      {"get_settings", {}},
      {"resize_ruler",
       {{"horizontal", Kind::Flag},
        {"length", Kind::U32},
        {"thickness", Kind::U32},
        {"ppi", Kind::F64},
        {"topUnit", Kind::Text},
        {"bottomUnit", Kind::Text}}},
      {"close_window", {{"label", Kind::Text}}},
      {"set_autostart", {{"enabled", Kind::Flag}}},
      {"minimize_main", {}},
      {"complete_region", {{"rect", Kind::Rect}}},
      {"open_save_folder", {}},
      {"set_capture_sound", {{"sound", Kind::Text}}},
      {"show_ruler_settings", {{"x", Kind::F64}, {"y", Kind::F64}}},
      {"remember_ruler_size", {{"width", Kind::U32}, {"height", Kind::U32}}},
      {"update_selection_size", {{"width", Kind::U32}, {"height", Kind::U32}}},
      {"choose_save_directory", {}},
      {"open_tessvane_website", {}},
  };
  return table;
}

// The value only has to decode as its kind, so that the next request is refused over the following
// key and not this one.
json valid_value(Kind kind) {
  switch (kind) {
    case Kind::Text:
      return "a";
    case Kind::Flag:
      return true;
    case Kind::U32:
      return 7;
    case Kind::F64:
      return 1.5;
    case Kind::Rect:
      return {{"x", 0}, {"y", 0}, {"width", 2}, {"height", 2}};
  }
  return nullptr;
}

// The words that end a refusal of a wrong type. They are compared literally, so they must match
// the program's text to the letter.
const char* expectation(Kind kind) {
  switch (kind) {
    case Kind::Text:
      return "a string";
    case Kind::Flag:
      return "a boolean";
    case Kind::U32:
      return "u32";
    case Kind::F64:
      return "f64";
    case Kind::Rect:
      return "struct RegionRect";
  }
  return "";
}

// For example, key "mode" of start_tool gives "invalid args `mode` for command `start_tool`: "
// followed by the inner reason.
std::string wrap(const std::string& key, const std::string& command, const std::string& inner) {
  return "invalid args `" + key + "` for command `" + command + "`: " + inner;
}

class CommandTable : public testing::Test {
 protected:
  void SetUp() override {
    app = p.start({"--minimized"}, {{"PATH", bin.path_env()},
                                    {"XDG_PICTURES_DIR", p.home() + "/Pictures"},
                                    {"SNAP_NAME", std::nullopt}});
    // A fatal failure here keeps the test body from running, so no test calls a hook that isn't
    // there yet.
    ASSERT_TRUE(wait_until(hook_ready, 30s)) << app->err();
  }

  Program p;
  StandInPrograms bin{{"pw-play", "xdg-open"}};
  std::unique_ptr<Child> app;
};

TEST_F(CommandTable, EveryKeyIsRequiredInItsOrderAndOfItsKind) {
  // Commands without keys get no request in this test, as the inner loop has nothing to walk.
  ASSERT_EQ(commands().size(), 25u);
  const std::string before = read_file(p.settings_file());
  for (const auto& c : commands()) {
    json given = json::object();
    for (const auto& key : c.keys) {
      // The keys before this one are good: the answer names the first key that is not.
      PageAnswer missing = invoke(c.name, given);
      EXPECT_FALSE(missing.ok) << c.name;
      EXPECT_EQ(missing.text,
                wrap(key.name, c.name,
                     std::string("command ") + c.name + " missing required key " + key.name));
      // A copy, so the null doesn't stay in `given` and spoil the next round. An absent key and a
      // null one are refused with different texts, hence two requests for each key.
      json with_null = given;
      with_null[key.name] = nullptr;
      PageAnswer wrong = invoke(c.name, with_null);
      EXPECT_FALSE(wrong.ok) << c.name;
      EXPECT_EQ(wrong.text,
                wrap(key.name, c.name,
                     std::string("invalid type: null, expected ") + expectation(key.kind)));
      // After the last key the value is added but no request follows, so no command here receives
      // its full set of arguments.
      given[key.name] = valid_value(key.kind);
    }
  }
  // No body ran: nothing was stored, started or shown.
  EXPECT_EQ(read_file(p.settings_file()), before);
  EXPECT_TRUE(bin.calls("xdg-open").empty());
  EXPECT_FALSE(p.main_window_visible());
  EXPECT_TRUE(app->running());
}

TEST_F(CommandTable, CommandsWithoutArgumentsAnswerBeforeAnyCapture) {
  // It has to be in place before choose_save_directory is called, and it lives to the end of the
  // test so that its calls can be counted.
  StandInPortal portal(PortalScript::respond(1));  // the user cancels the folder dialog
  struct Case {
    const char* name;
    bool ok;
    const char* answer;  // JSON text on success, the failure text otherwise
  };
  // The cases run in this order in one program: the main window is reopened before it is
  // minimized. A command with nothing to return answers with the JSON text "null".
  const Case cases[] = {
      {"is_snap", true, "false"},
      {"get_capture", false, "No active capture"},
      {"get_preview", false, "There is no capture yet"},
      {"copy_capture", false, "There is no capture to copy"},
      {"choose_save_directory", false, "Folder selection cancelled"},
      {"reopen_main", true, "null"},
      {"minimize_main", true, "null"},
      {"show_ruler", true, "null"},
      {"open_save_folder", true, "null"},
      {"open_tessvane_website", true, "null"},
  };
  for (const auto& c : cases) {
    // Keys a command does not read are ignored.
    PageAnswer a = invoke(c.name, {{"unused", 1}}, "main");
    EXPECT_EQ(a.ok, c.ok) << c.name << ": " << a.text;
    EXPECT_EQ(a.text, c.answer) << c.name;
  }
  PageAnswer settings = invoke("get_settings", json::object(), "main");
  ASSERT_TRUE(settings.ok) << settings.text;
  EXPECT_EQ(settings.json()["shortcuts"]["fullscreen"], "Ctrl+Shift+4") << settings.text;

  // Both programs were started without waiting; their calls may come in either order.
  EXPECT_TRUE(wait_until([&] { return bin.calls("xdg-open").size() == 2; }, 10s));
  auto opened = bin.calls("xdg-open");
  // '/' sorts before 'h', so the folder path comes ahead of the web address, as in the expected
  // list.
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{p.home() + "/Pictures/Tessvanes",
                                              "https://tessvane.quorvel.com/"}));
  EXPECT_TRUE(
      wait_until([&] { return !p.visible_windows("\\(Tess\\)vane Pixel Ruler").empty(); }, 20s));
  // Only the folder choice went through the portal; opening the save folder and the website used
  // xdg-open.
  EXPECT_EQ(portal.calls().size(), 1u);
}

TEST_F(CommandTable, OtherNamesAreNotFoundAsSent) {
  // Names are matched whole, without trimming or case folding. The empty name gives "Command  not
  // found", with two spaces in the middle.
  for (const char* name :
       {"Get_settings", "get_settings ", "getSettings", "copy_image", "", "save", "IS_SNAP"}) {
    PageAnswer a = invoke(name, json::object(), "main");
    EXPECT_FALSE(a.ok) << name;
    EXPECT_EQ(a.text, std::string("Command ") + name + " not found");
  }
}

}  // namespace
}  // namespace tess::test
