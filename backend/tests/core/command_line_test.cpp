#include "core/command_line.hpp"

#include <gtest/gtest.h>

namespace tess {
namespace {

struct Case {
  std::vector<std::string> args;
  std::optional<std::string> action;
  bool minimized;
};

TEST(CommandLine, ActionAndMinimized) {
  const Case cases[] = {
      {{"tv"}, std::nullopt, false},
      {{"tv", "--tool", "region"}, "region", false},
      {{"tv", "--tool=color"}, "color", false},
      {{"tv", "--tool="}, "", false},           // empty action, hidden, nothing runs
      {{"tv", "--tool"}, std::nullopt, false},  // last argument: no action
      {{"tv", "--minimized", "--tool"}, std::nullopt, true},
      {{"tv", "--tool", "--minimized"}, "--minimized", true},  // taken as the action name
      {{"tv", "--minimized", "--tool", "color"}, "color", true},
      {{"tv", "--tool=a", "--tool", "b"}, "a", false},  // the first wins
      {{"tv", "--Minimized"}, std::nullopt, false},
      {{"tv", "--minimized2"}, std::nullopt, false},
      {{"tv", "--TOOL", "x"}, std::nullopt, false},
      {{"--tool", "ruler"}, "ruler", false},  // the executable slot is scanned too
      {{"tv", "--toolbox"}, std::nullopt, false},
      // Bytes that are not UTF-8 make an argument that is no option at all.
      {{"tv", "--tool=\xff\xfe"}, std::nullopt, false},
      {{"tv", "--tool=colo\xc3"}, std::nullopt, false},      // cut inside a character
      {{"tv", "--tool=\xed\xa0\x80"}, std::nullopt, false},  // a surrogate
      {{"tv", "--tool=\xff", "--tool", "color"}, "color", false},
      {{"tv", "--tool", "\xff"}, "\xff", false},  // the name after "--tool" is taken as it is
      {{"tv", "--tool=r\xc3\xa9gion"}, "r\xc3\xa9gion", false},  // valid UTF-8 stays an option
  };
  for (const auto& c : cases) {
    std::string joined;
    for (auto& a : c.args) joined += a + " ";
    EXPECT_EQ(requested_action(c.args), c.action) << joined;
    EXPECT_EQ(asks_minimized(c.args), c.minimized) << joined;
  }
}

}  // namespace
}  // namespace tess
