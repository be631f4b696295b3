#include "core/path_text.hpp"

#include <gtest/gtest.h>

namespace tess {
namespace {

TEST(PathText, InvalidSequencesBecomeReplacementCharacters) {
  const std::string R = "\xEF\xBF\xBD";
  const struct {
    std::string in, out;
  } cases[] = {
      {"/home/ann/.cache/frames/preview-1-2.png", "/home/ann/.cache/frames/preview-1-2.png"},
      {"caf\xC3\xA9/\xF0\x9F\x98\x80", "caf\xC3\xA9/\xF0\x9F\x98\x80"},  // é and an emoji stay
      {"a\xFF"
       "b",
       "a" + R + "b"},
      {"\xC3", R},  // cut short at the end
      {"\xE2\x82"
       "x",
       R + "x"},  // one replacement for the valid start of a sequence
      {"\xF0\x9F\x98", R},
      {"\xC0\xAF", R + R},                  // overlong
      {"\xED\xA0\x80", R + R + R},          // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // past U+10FFFF
      {"\x80\x80", R + R},                  // lone continuations
      {"\xEF\xBF\xBD", R},                  // a real U+FFFD stays one
      {"", ""},
      {std::string("a\0b", 3), std::string("a\0b", 3)},  // NUL is valid UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
  EXPECT_EQ(path_to_text(std::filesystem::path("/tmp/x\xFFy")), "/tmp/x" + R + "y");
}

}  // namespace
}  // namespace tess
