/*
 * Pins the JSON form of the settings in both directions. settings_file_text and
 * settings_compact_text turn a record into indented or compact text, or refuse it; parse_settings
 * lays a text over the defaults, or refuses it as a whole. The writer tests compare exact bytes
 * and feed the indented text back to the reader, and the reader test runs a table of accepted and
 * refused texts, starting from the same default file that the writer must produce.
 */
#include "core/settings_json.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tess {
namespace {

// The exact file form of the defaults, byte for byte.
const char* const kDefaultFile = R"({
  "language": "en",
  "shortcuts": {
    "region": "Ctrl+Shift+1",
    "fixed_region": "Ctrl+Shift+2",
    "fullscreen": "Ctrl+Shift+4",
    "color": "Ctrl+Shift+C",
    "magnifier": "Ctrl+Shift+M",
    "ruler": "Ctrl+Shift+R"
  },
  "capture_sound": "shutter",
  "selection_width": 440,
  "selection_height": 440,
  "format": "png",
  "autostart": true,
  "ruler_horizontal": true,
  "ruler_length": 820,
  "ruler_thickness": 126,
  "ruler_ppi": 96.0,
  "ruler_compacted": false,
  "ruler_readout_fit": false,
  "ruler_slimmed": false,
  "ruler_top_unit": "cm",
  "ruler_bottom_unit": "px",
  "last_save_dir": null
})";

TEST(SettingsFileText, DefaultsAreWrittenExactly) {
  auto text = settings_file_text(Settings{});
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, kDefaultFile);
  // The text ends at the closing brace, so a line break added at the end would change the file
  // form.
  EXPECT_NE(text->back(), '\n');
}

TEST(SettingsFileText, CompactFormHasTheSameKeysWithoutBlanks) {
  Settings s;
  s.last_save_dir = "/home/a b/Shots";
  // A whole number still gets a fraction in the output: 120 becomes 120.0.
  s.ruler_ppi = 120;
  auto text = settings_compact_text(s);
  ASSERT_TRUE(text.ok());
  // The adjacent literals join into one string. Only blanks between tokens disappear; the one
  // inside /home/a b/Shots belongs to the value and stays.
  EXPECT_EQ(
      *text,
      R"({"language":"en","shortcuts":{"region":"Ctrl+Shift+1","fixed_region":"Ctrl+Shift+2",)"
      R"("fullscreen":"Ctrl+Shift+4","color":"Ctrl+Shift+C","magnifier":"Ctrl+Shift+M",)"
      R"("ruler":"Ctrl+Shift+R"},"capture_sound":"shutter","selection_width":440,)"
      R"("selection_height":440,"format":"png","autostart":true,"ruler_horizontal":true,)"
      R"("ruler_length":820,"ruler_thickness":126,"ruler_ppi":120.0,"ruler_compacted":false,)"
      R"("ruler_readout_fit":false,"ruler_slimmed":false,"ruler_top_unit":"cm",)"
      R"("ruler_bottom_unit":"px","last_save_dir":"/home/a b/Shots"})");
}

TEST(SettingsFileText, ValueForms) {
  struct Case {
    const char* name;
    std::function<void(Settings&)> change;
    // A fragment to look for, not always a full line. The closing comma is part of the check:
    // without it, 0.1 would also match a longer number such as 0.10000000000000001. last_save_dir
    // is the last key, so its fragment ends with the closing brace instead.
    const char* expected_line;
  };
  const Case cases[] = {
      {"whole ppi keeps a fraction", [](Settings& s) { s.ruler_ppi = 120; },
       "\"ruler_ppi\": 120.0,"},
      {"shortest ppi", [](Settings& s) { s.ruler_ppi = 0.1; }, "\"ruler_ppi\": 0.1,"},
      {"quote, backslash and control escaped, other text raw",
       [](Settings& s) { s.language = "a\"b\\c\n\x01\xc3\xa9/"; },
       "\"language\": \"a\\\"b\\\\c\\n\\u0001\xc3\xa9/\","},
      {"path as string", [](Settings& s) { s.last_save_dir = "/tmp/x"; },
       "\"last_save_dir\": \"/tmp/x\"\n}"},
      {"largest u32", [](Settings& s) { s.selection_width = 4294967295u; },
       "\"selection_width\": 4294967295,"},
  };
  for (const Case& c : cases) {
    Settings s;
    c.change(s);
    auto text = settings_file_text(s);
    ASSERT_TRUE(text.ok()) << c.name;
    // Only the changed field is searched for here; the round trip below covers the others, since
    // the whole record must come back equal.
    EXPECT_NE(text->find(c.expected_line), std::string::npos) << c.name << "\n" << *text;
    // Whatever the writer writes, the reader takes back unchanged.
    auto back = parse_settings(*text);
    ASSERT_TRUE(back.ok()) << c.name << ": " << back.error();
    EXPECT_EQ(*back, s) << c.name;
  }
}

// A path is refused rather than repaired, because a replacement character would make it name a
// different folder.
TEST(SettingsFileText, PathThatIsNotUtf8IsRefused) {
  Settings s;
  s.last_save_dir = std::string("/tmp/\xff");
  // Both writers have the same signature, so one loop can hold their addresses and demand the same
  // refusal from each.
  for (auto* form : {&settings_file_text, &settings_compact_text}) {
    auto text = form(s);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error(), "path contains invalid UTF-8 characters");
  }
}

// One text and its verdict. For a refused text the expected function is not called, so those rows
// pass a placeholder.
struct ReadCase {
  const char* name;
  std::string text;
  bool accepted;
  std::function<void(Settings&)> expected;  // applied to the defaults
};

TEST(ParseSettings, AcceptsOrRefusesTheWholeFile) {
  // Leaves the defaults alone: the right expectation for texts that set nothing new, and filler
  // for refused ones.
  const auto same = [](Settings&) {};
  // The u32 fields take plain integers from 0 to 4294967295: 4294967296 is refused, and so are
  // 440.0 and 4e2 although their values are whole. ruler_ppi is a float and takes both 120 and
  // 1.5e2, which is 150, but not 1e400, which overflows. Repeating a known key is an error at
  // either level, while a repeated unknown key is ignored like any other unknown key.
  const ReadCase cases[] = {
      {"the default file", kDefaultFile, true, same},
      {"empty object", "{}", true, same},
      {"only language", R"({"language":"nl"})", true, [](Settings& s) { s.language = "nl"; }},
      {"partial shortcuts keep the other defaults", R"({"shortcuts":{"ruler":"Alt+R"}})", true,
       [](Settings& s) { s.shortcuts.ruler = "Alt+R"; }},
      {"unknown keys at both levels, any value",
       R"({"zoom":{"a":[1,{"b":null}]},"shortcuts":{"extra":[[]],"color":"Alt+C"},"x":1.5})", true,
       [](Settings& s) { s.shortcuts.color = "Alt+C"; }},
      {"unknown key repeated", R"({"zoom":1,"zoom":2})", true, same},
      {"integer ppi", R"({"ruler_ppi":120})", true, [](Settings& s) { s.ruler_ppi = 120.0; }},
      {"fractional ppi with exponent", R"({"ruler_ppi":1.5e2})", true,
       [](Settings& s) { s.ruler_ppi = 150.0; }},
      {"largest u32", R"({"selection_width":4294967295})", true,
       [](Settings& s) { s.selection_width = 4294967295u; }},
      {"out-of-bounds values kept as read", R"({"ruler_thickness":200,"ruler_length":1})", true,
       [](Settings& s) {
         // The reader checks type and u32 range only. Limits on sensible sizes are not its
         // concern, so 200 and 1 come through unchanged.
         s.ruler_thickness = 200;
         s.ruler_length = 1;
       }},
      {"path string", R"({"last_save_dir":"/x/y"})", true,
       [](Settings& s) { s.last_save_dir = "/x/y"; }},
      {"path null", R"({"last_save_dir":null})", true, same},
      {"white space around", " \n\t{}\r\n ", true, same},
      {"u32 written as float", R"({"selection_width":440.0})", false, same},
      {"u32 negative", R"({"selection_width":-1})", false, same},
      {"u32 too large", R"({"selection_width":4294967296})", false, same},
      {"u32 with exponent", R"({"selection_width":4e2})", false, same},
      {"u32 beyond 64 bits", R"({"selection_width":100000000000000000000})", false, same},
      {"ppi overflowing to infinity", R"({"ruler_ppi":1e400})", false, same},
      {"string for bool", R"({"autostart":"true"})", false, same},
      {"number for string", R"({"language":1})", false, same},
      {"null for string", R"({"language":null})", false, same},
      {"null for shortcuts", R"({"shortcuts":null})", false, same},
      {"array for shortcuts", R"({"shortcuts":[]})", false, same},
      {"number in shortcuts", R"({"shortcuts":{"region":1}})", false, same},
      {"object for a text", R"({"format":{}})", false, same},
      {"number for path", R"({"last_save_dir":5})", false, same},
      {"duplicate key", R"({"language":"nl","language":"en"})", false, same},
      {"duplicate key inside shortcuts", R"({"shortcuts":{"ruler":"A+1","ruler":"A+2"}})", false,
       same},
      {"duplicate shortcuts object", R"({"shortcuts":{},"shortcuts":{}})", false, same},
      {"trailing comma", R"({"language":"nl",})", false, same},
      {"comment", "{/* c */}", false, same},
      {"trailing text", "{} x", false, same},
      {"two objects", "{}{}", false, same},
      {"not an object", "[]", false, same},
      {"scalar", "5", false, same},
      {"empty text", "", false, same},
      {"byte-order mark", "\xEF\xBB\xBF{}", false, same},
      {"truncated", R"({"language":"n)", false, same},
      {"invalid UTF-8 in a string", "{\"language\":\"\xff\"}", false, same},
      {"valid parts before a bad value are not kept", R"({"language":"nl","autostart":1})", false,
       same},
  };
  for (const ReadCase& c : cases) {
    auto read = parse_settings(c.text);
    EXPECT_EQ(read.ok(), c.accepted) << c.name;
    // A wrongly refused text has no value to compare, and a wrongly accepted one has no
    // expectation; both were already reported by the check above, and the loop goes on to the next
    // case.
    if (read.ok() && c.accepted) {
      Settings expected;
      c.expected(expected);
      // Comparing whole records also catches a key that disturbs a field it doesn't name.
      EXPECT_EQ(*read, expected) << c.name;
    }
  }
}

}  // namespace
}  // namespace tess
