/*
 * Checks how commands are looked up by name, how their JSON arguments are decoded, and the exact
 * texts a failure answers with. The fixture registers one command per argument shape, and each
 * body counts its run and echoes its values. dispatch() therefore shows both the decoding and,
 * through the shared counter, whether a body was reached. The last test covers how settings turn
 * into an answer, without the dispatcher.
 */
#include "core/dispatcher.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tess {
namespace {

using Json = nlohmann::ordered_json;

// Commands of each argument shape; each body echoes what it decoded.
class DispatcherTest : public ::testing::Test {
 protected:
  // Each registration pairs the argument types with their keys in the same order, and that order
  // is also the order of decoding. The bodies capture this, so they may be called only while the
  // fixture lives.
  DispatcherTest() {
    using U32 = std::uint32_t;
    d.add<>("get_settings", {}, [this] {
      ++runs;
      return Answer(Json("settings"));
    });
    d.add<std::string>("copy_text", {"text"}, [this](std::string text) {
      ++runs;
      return Answer(Json::array({"copied", text}));
    });
    d.add<bool>("set_autostart", {"enabled"}, [this](bool on) {
      ++runs;
      return Answer(Json(on));
    });
    d.add<U32, U32>("update_selection_size", {"width", "height"}, [this](U32 w, U32 h) {
      ++runs;
      return Answer(Json::array({w, h}));
    });
    d.add<double, double>("show_ruler_settings", {"x", "y"}, [this](double x, double y) {
      ++runs;
      return Answer(Json::array({x, y}));
    });
    d.add<RegionRect>("complete_region", {"rect"}, [this](RegionRect r) {
      ++runs;
      return Answer(Json::array({r.x, r.y, r.width, r.height}));
    });
    // The body itself fails here, so its text must come back as it is, without the wrapping that
    // decoding errors get. The return type is spelled out so that fail() converts to an Answer.
    d.add<std::string>("start_tool", {"mode"}, [this](std::string) -> Answer {
      ++runs;
      return fail("Unknown tool");
    });
  }

  Dispatcher d;
  // GoogleTest builds a new fixture for each test, so the count starts at zero every time.
  int runs = 0;
};

struct Case {
  const char* command;
  const char* args;
  bool ok;
  const char* answer;  // JSON text on success, the failure text otherwise
};

// The outer text shared by argument errors: key text and command copy_text give "invalid args
// `text` for command `copy_text`: " followed by the inner reason.
std::string wrap(const char* key, const char* command, const std::string& inner) {
  return std::string("invalid args `") + key + "` for command `" + command + "`: " + inner;
}

TEST_F(DispatcherTest, AnswersAndDecodingTexts) {
  const std::string rect_missing_x = wrap("rect", "complete_region", "missing field `x`");
  // The accepted inputs mark the lenient side of decoding. Unknown keys are ignored, both at the
  // top and inside a rect, and a repeated top-level key takes its last value. A command without
  // arguments accepts even null. A rect may be an object or an array in the order x, y, width,
  // height. 4294967295 is the largest u32, and an integer given for a double is answered as 3.0.
  const Case cases[] = {
      {"get_settings", "{}", true, R"("settings")"},
      {"get_settings", R"({"x":1})", true, R"("settings")"},
      {"get_settings", "null", true, R"("settings")"},
      {"copy_text", R"({"text":""})", true, R"(["copied",""])"},
      {"copy_text", R"({"text":"a","other":[1]})", true, R"(["copied","a"])"},
      {"copy_text", R"({"text":"a","text":"b"})", true, R"(["copied","b"])"},
      {"update_selection_size", R"({"width":4294967295,"height":0})", true, "[4294967295,0]"},
      {"show_ruler_settings", R"({"x":3,"y":-2.5})", true, "[3.0,-2.5]"},
      {"set_autostart", R"({"enabled":false})", true, "false"},
      {"complete_region", R"({"rect":{"x":1,"y":2,"width":30,"height":40,"zz":"any"}})", true,
       "[1,2,30,40]"},
      {"complete_region", R"({"rect":[1,2,30,40]})", true, "[1,2,30,40]"},
      {"start_tool", R"({"mode":"Full"})", false, "Unknown tool"},
  };
  for (const Case& c : cases) {
    auto answer = d.dispatch(c.command, std::string_view(c.args));
    // Stops the test on a mismatch, since the next line reads either the value or the error
    // depending on the expected outcome.
    ASSERT_EQ(answer.ok(), c.ok) << c.command << " " << c.args;
    EXPECT_EQ(c.ok ? *answer : answer.error(), c.answer) << c.command << " " << c.args;
  }
}

TEST_F(DispatcherTest, DecodingFailuresAnswerTheTextAndSkipTheBody) {
  // The texts are compared whole, so wording and backquotes count. An integer out of range is an
  // invalid value (-1, or 4294967296, one past the largest u32), while any number written as a
  // float is an invalid type: 1e2 is refused as `100.0` although it is whole. Payload [] reads as
  // a missing key, like {}. In a rect array, elements past the fourth are counted but not decoded,
  // so [1,2,3,4,-5] reports length 5 and not the -5. Unlike at the top level, a repeated key in a
  // rect is an error.
  const struct {
    const char* command;
    const char* args;
    std::string text;
  } cases[] = {
      {"copy_text", "{}", wrap("text", "copy_text", "command copy_text missing required key text")},
      {"copy_text", "[]", wrap("text", "copy_text", "command copy_text missing required key text")},
      {"copy_text", R"({"text":null})",
       wrap("text", "copy_text", "invalid type: null, expected a string")},
      {"copy_text", R"({"text":5})",
       wrap("text", "copy_text", "invalid type: integer `5`, expected a string")},
      {"set_autostart", R"({"enabled":"yes"})",
       wrap("enabled", "set_autostart", "invalid type: string \"yes\", expected a boolean")},
      {"set_autostart", R"({"enabled":1})",
       wrap("enabled", "set_autostart", "invalid type: integer `1`, expected a boolean")},
      // The first failing key ends the call: the missing height is never reported.
      {"update_selection_size", R"({"width":-1})",
       wrap("width", "update_selection_size", "invalid value: integer `-1`, expected u32")},
      {"update_selection_size", R"({"width":4294967296})",
       wrap("width", "update_selection_size", "invalid value: integer `4294967296`, expected u32")},
      {"update_selection_size", R"({"width":5.5})",
       wrap("width", "update_selection_size", "invalid type: floating point `5.5`, expected u32")},
      {"update_selection_size", R"({"width":1e2})",
       wrap("width", "update_selection_size",
            "invalid type: floating point `100.0`, expected u32")},
      {"update_selection_size", R"({"width":1,"height":true})",
       wrap("height", "update_selection_size", "invalid type: boolean `true`, expected u32")},
      {"update_selection_size", R"({"width":1})",
       wrap("height", "update_selection_size",
            "command update_selection_size missing required key height")},
      {"show_ruler_settings", R"({"x":"3","y":1})",
       wrap("x", "show_ruler_settings", "invalid type: string \"3\", expected f64")},
      {"show_ruler_settings", R"({"x":[],"y":1})",
       wrap("x", "show_ruler_settings", "invalid type: sequence, expected f64")},
      {"complete_region", R"({"rect":[1,2,3]})",
       wrap("rect", "complete_region",
            "invalid length 3, expected struct RegionRect with 4 elements")},
      {"complete_region", R"({"rect":[]})",
       wrap("rect", "complete_region",
            "invalid length 0, expected struct RegionRect with 4 elements")},
      {"complete_region", R"({"rect":[1,2,3,4,5]})",
       wrap("rect", "complete_region", "invalid length 5, expected fewer elements in array")},
      // A bad element is reported before the length.
      {"complete_region", R"({"rect":[1,"2"]})",
       wrap("rect", "complete_region", "invalid type: string \"2\", expected u32")},
      {"complete_region", R"({"rect":[1,2,3,4,-5]})",
       wrap("rect", "complete_region", "invalid length 5, expected fewer elements in array")},
      {"complete_region", R"({"rect":{}})", wrap("rect", "complete_region", "missing field `x`")},
      {"complete_region", R"({"rect":{"x":1,"y":2,"width":3}})",
       wrap("rect", "complete_region", "missing field `height`")},
      {"complete_region", R"({"rect":{"height":1,"width":2}})",
       wrap("rect", "complete_region", "missing field `x`")},
      // Keys go in byte order: height before x.
      {"complete_region", R"({"rect":{"x":"a","y":2,"width":3,"height":-1}})",
       wrap("rect", "complete_region", "invalid value: integer `-1`, expected u32")},
      {"complete_region", R"({"rect":{"x":1,"x":2,"y":2,"width":3,"height":4}})",
       wrap("rect", "complete_region", "duplicate field `x`")},
      {"complete_region", R"({"rect":{"y":1,"width":2,"height":3,"height":4,"x":"bad"}})",
       wrap("rect", "complete_region", "duplicate field `height`")},
      {"complete_region", R"({"rect":"1,2,3,4"})",
       wrap("rect", "complete_region",
            "invalid type: string \"1,2,3,4\", expected struct RegionRect")},
      {"complete_region", R"({"rect":null})",
       wrap("rect", "complete_region", "invalid type: null, expected struct RegionRect")},
      {"complete_region", R"({"rect":7})",
       wrap("rect", "complete_region", "invalid type: integer `7`, expected struct RegionRect")},
  };
  for (const auto& c : cases) {
    auto answer = d.dispatch(c.command, std::string_view(c.args));
    // The streamed part is evaluated only when the assertion fails, so the value is read only when
    // there is one.
    ASSERT_FALSE(answer.ok()) << c.command << " " << c.args << " answered " << *answer;
    EXPECT_EQ(answer.error(), c.text) << c.args;
  }
  // One count covers the whole table: no body ran for any of the refused calls.
  EXPECT_EQ(runs, 0);
}

TEST_F(DispatcherTest, UnknownNamesAreNotFoundAsSent) {
  // Names must match exactly: case, a trailing blank and a missing last letter all matter. The
  // error repeats the name unchanged, so the empty name leaves two blanks in a row in "Command
  // not found".
  for (const char* name : {"Get_settings", "get_settings ", "get_setting", "", "GET_SETTINGS"}) {
    EXPECT_FALSE(d.handles(name));
    auto answer = d.dispatch(name, std::string_view("{}"));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), std::string("Command ") + name + " not found");
  }
  EXPECT_EQ(runs, 0);
}

TEST_F(DispatcherTest, BytesPayloadAndMalformedJson) {
  // A bytes payload has no keys to look up, so a command fails at its first argument, with a text
  // of its own and not the one for a missing key.
  auto bytes = d.dispatch("copy_text", CommandArgs::from_bytes());
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), wrap("text", "copy_text",
                                "command copy_text expected a value for key text but the IPC "
                                "call used a bytes payload"));
  // A command without arguments does not look at the payload.
  EXPECT_TRUE(d.dispatch("get_settings", CommandArgs::from_bytes()).ok());

  // The JSON breaks off after the colon. Only the start of the error is fixed here, as rfind with
  // position 0 tests for a prefix; the rest is left to the parser's wording.
  auto malformed = d.dispatch("copy_text", std::string_view("{\"text\":"));
  ASSERT_FALSE(malformed.ok());
  EXPECT_EQ(malformed.error().rfind("invalid args `text` for command `copy_text`: ", 0), 0u)
      << malformed.error();
  // The single run is get_settings; neither copy_text call got as far as its body.
  EXPECT_EQ(runs, 1);
}

TEST_F(DispatcherTest, DeepNestingIsRefusedNotFollowed) {
  // 100000 open brackets could exhaust the stack of a parser that recurses once per level, so the
  // depth must be cut off with an error. The brackets are balanced, so depth is the only reason to
  // refuse.
  const std::string deep = "{\"text\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  auto answer = d.dispatch("copy_text", std::string_view(deep));
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().find("recursion limit"), std::string::npos) << answer.error();
}

TEST(SettingsAnswer, UnencodablePathIsAJsonError) {
  Settings s;
  // The byte 0xfe occurs nowhere in valid UTF-8, yet a Linux file name may contain it, so such a
  // path can be held in the settings but not written as JSON.
  s.last_save_dir = std::string("/tmp/\xfe");
  auto answer = settings_answer(s);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "JSON error: path contains invalid UTF-8 characters");
  // A result that already failed passes its error on unchanged, without the "JSON error: " prefix.
  auto failed = settings_answer(Result<Settings>(fail("Settings are locked")));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Settings are locked");
}

}  // namespace
}  // namespace tess
