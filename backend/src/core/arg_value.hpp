// The arguments of a page call as a JSON tree that keeps every member of an object,
// duplicates included, in the order written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace tess {

struct ArgMember;

struct ArgValue {
  enum class Kind { Null, Bool, Integer, Unsigned, Float, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;  // negative literals (and -0)
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string text;
  std::vector<ArgValue> items;
  std::vector<ArgMember> members;  // complete below; vectors allow that

  // How an error names this value, e.g. "integer `-1`", "string \"a\"", "map".
  std::string describe() const;
};

struct ArgMember {
  std::string name;
  ArgValue value;
};

// Nesting deeper than this is refused, which keeps the tree's recursion shallow.
inline constexpr std::size_t kMaxArgDepth = 128;

// The parser's text on malformed JSON.
Result<ArgValue> parse_arg_value(std::string_view json_text);

}  // namespace tess
