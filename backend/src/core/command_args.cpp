/*
 * Parses a call's arguments once and converts single values on request, with error texts that tell
 * a wrong kind from a value out of range. lookup_arg() finds a value or explains why there is
 * none, and the convert functions return bare inner texts that wrap_arg_error() puts into the full
 * message. When several things are wrong, the order of the checks decides which one the page is
 * told about.
 */
#include "core/command_args.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace tess {
namespace {

Error invalid_type(const ArgValue& v, std::string_view expected) {
  return fail("invalid type: " + v.describe() + ", expected " + std::string(expected));
}

Error invalid_value(const ArgValue& v, std::string_view expected) {
  return fail("invalid value: " + v.describe() + ", expected " + std::string(expected));
}

constexpr std::string_view kRectName = "struct RegionRect";

// The fields in the order an array gives them.
constexpr std::array<std::string_view, 4> kRectFields{"x", "y", "width", "height"};

// The index follows kRectFields, so the two must stay in step. Anything above 2 lands on height;
// callers keep it below 4.
std::uint32_t& rect_field(RegionRect& r, std::size_t i) {
  switch (i) {
    case 0:
      return r.x;
    case 1:
      return r.y;
    case 2:
      return r.width;
    default:
      return r.height;
  }
}

Result<RegionRect> rect_from_object(const ArgValue& v) {
  // Members are visited in ascending byte order of their names: height, width, x, y.
  std::vector<const ArgMember*> members;
  for (const auto& m : v.members) members.push_back(&m);
  // The order decides which error comes first: with x and height both bad, height is reported. A
  // stable sort keeps repeated names in the order they arrived.
  std::stable_sort(members.begin(), members.end(),
                   [](const auto* a, const auto* b) { return a->name < b->name; });
  RegionRect rect;
  std::array<bool, 4> seen{};
  for (const auto* member : members) {
    const auto field = std::find(kRectFields.begin(), kRectFields.end(), member->name);
    // Unknown members are skipped, whatever their value.
    if (field == kRectFields.end()) continue;
    const auto i = static_cast<std::size_t>(field - kRectFields.begin());
    // Repeats are an error here, whereas CommandArgs::find() accepts them.
    if (seen[i]) return fail("duplicate field `" + member->name + "`");
    seen[i] = true;
    auto value = convert_u32(member->value);
    if (!value) return std::move(value).take_error();
    rect_field(rect, i) = *value;
  }
  // Missing fields are reported in kRectFields order, not the sorted one: an empty object
  // complains about x.
  for (std::size_t i = 0; i < kRectFields.size(); ++i) {
    if (!seen[i]) return fail("missing field `" + std::string(kRectFields[i]) + "`");
  }
  return rect;
}

Result<RegionRect> rect_from_array(const ArgValue& v) {
  RegionRect rect;
  const std::size_t count = v.items.size();
  // Elements are converted before the length is judged, so a single string in the array gives a
  // type error rather than a length error. With five elements the fifth is never converted.
  for (std::size_t i = 0; i < std::min<std::size_t>(count, 4); ++i) {
    auto value = convert_u32(v.items[i]);
    if (!value) return std::move(value).take_error();
    rect_field(rect, i) = *value;
  }
  if (count < 4) {
    return fail("invalid length " + std::to_string(count) +
                ", expected struct RegionRect with 4 elements");
  }
  if (count > 4) {
    return fail("invalid length " + std::to_string(count) + ", expected fewer elements in array");
  }
  return rect;
}

}  // namespace

CommandArgs CommandArgs::from_json(std::string_view json_text) {
  CommandArgs args;
  auto parsed = parse_arg_value(json_text);
  if (parsed) {
    args.value_ = std::move(parsed).value();
  } else {
    // value_ keeps its default here, so malformed() has to be asked before find().
    args.malformed_ = parsed.error();
  }
  return args;
}

CommandArgs CommandArgs::from_bytes() {
  CommandArgs args;
  args.bytes_ = true;
  return args;
}

// The pointer leads into value_, so it must not outlive this object or a change to it.
const ArgValue* CommandArgs::find(std::string_view key) const {
  if (value_.kind != ArgValue::Kind::Object) return nullptr;
  const ArgValue* found = nullptr;
  for (const auto& [name, value] : value_.members) {
    // No early exit, so that a later member of the same name replaces an earlier one.
    if (name == key) found = &value;
  }
  return found;
}

Result<std::string> convert_text(const ArgValue& v) {
  if (v.kind != ArgValue::Kind::String) return invalid_type(v, "a string");
  return v.text;
}

Result<bool> convert_flag(const ArgValue& v) {
  if (v.kind != ArgValue::Kind::Bool) return invalid_type(v, "a boolean");
  return v.boolean;
}

// Accepts both integer kinds: 4294967295 passes, while 4294967296 and -1 are invalid values. A
// Float is an invalid type even when it is whole, such as 3.0.
Result<std::uint32_t> convert_u32(const ArgValue& v) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  if (v.kind == ArgValue::Kind::Unsigned) {
    if (v.unsigned_integer > kMax) return invalid_value(v, "u32");
    return static_cast<std::uint32_t>(v.unsigned_integer);
  }
  if (v.kind == ArgValue::Kind::Integer) {
    if (v.integer < 0 || static_cast<std::uint64_t>(v.integer) > kMax) {
      return invalid_value(v, "u32");
    }
    return static_cast<std::uint32_t>(v.integer);
  }
  return invalid_type(v, "u32");
}

Result<double> convert_f64(const ArgValue& v) {
  switch (v.kind) {
    case ArgValue::Kind::Integer:
      // Integers beyond 2^53 may be rounded to the nearest double.
      return static_cast<double>(v.integer);
    case ArgValue::Kind::Unsigned:
      return static_cast<double>(v.unsigned_integer);
    case ArgValue::Kind::Float:
      // An overflowing literal reads as infinity; no caller can use one.
      if (!std::isfinite(v.floating)) return invalid_value(v, "f64");
      return v.floating;
    default:
      return invalid_type(v, "f64");
  }
}

Result<RegionRect> convert_region_rect(const ArgValue& v) {
  if (v.kind == ArgValue::Kind::Object) return rect_from_object(v);
  if (v.kind == ArgValue::Kind::Array) return rect_from_array(v);
  return invalid_type(v, kRectName);
}

Error wrap_arg_error(std::string_view command, std::string_view key, std::string_view inner) {
  return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
              "`: " + std::string(inner));
}

Result<const ArgValue*> lookup_arg(const CommandArgs& args, std::string_view command,
                                   std::string_view key) {
  // This test and the malformed one precede the lookup because value_ was filled in neither case,
  // and a search would hide the real cause.
  if (args.is_bytes()) {
    return wrap_arg_error(command, key,
                          "command " + std::string(command) + " expected a value for key " +
                              std::string(key) + " but the IPC call used a bytes payload");
  }
  if (args.malformed()) return wrap_arg_error(command, key, *args.malformed());
  const ArgValue* value = args.find(key);
  if (!value) {
    return wrap_arg_error(
        command, key,
        "command " + std::string(command) + " missing required key " + std::string(key));
  }
  return value;
}

}  // namespace tess
