/*
 * Runs utf8_lossy over pairs of input and output: valid text comes back unchanged, a NUL byte
 * included, and bytes that are not UTF-8 become U+FFFD, written EF BF BD.
 */
#include "core/utf8_lossy.hpp"

#include <gtest/gtest.h>

namespace tess {
namespace {

TEST(Utf8Lossy, Table) {
  // In the bad cases each byte gets its own mark: C0 AF gives two and ED A0 80 three. A hex escape
  // swallows any hex digits after it, so the b after FF needs its own literal.
  const std::pair<std::string, std::string> cases[] = {
      {"plain /tmp/a.png", "plain /tmp/a.png"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3", "\xEF\xBF\xBD"},                                  // cut short at the end
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong '/'
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out);
}

}  // namespace
}  // namespace tess
