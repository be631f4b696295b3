// Taking one argument out of a page call and converting it to the kind its command
// declares. Every failure is the text the page sees:
// "invalid args `KEY` for command `COMMAND`: INNER".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/arg_value.hpp"
#include "core/region_rect.hpp"
#include "core/result.hpp"

namespace tess {

class CommandArgs {
 public:
  // JSON text as the page sent it; malformed text fails every key with the parser's text.
  static CommandArgs from_json(std::string_view json_text);
  // A call that carried raw bytes instead of JSON.
  static CommandArgs from_bytes();

  // The value of `key` when the arguments are an object holding it (the last of
  // repeated keys wins); nullptr otherwise.
  const ArgValue* find(std::string_view key) const;
  bool is_bytes() const { return bytes_; }
  const std::optional<std::string>& malformed() const { return malformed_; }

 private:
  ArgValue value_;
  bool bytes_ = false;
  std::optional<std::string> malformed_;
};

// The conversions by kind, answering the inner text on failure.
Result<std::string> convert_text(const ArgValue& v);
Result<bool> convert_flag(const ArgValue& v);
Result<std::uint32_t> convert_u32(const ArgValue& v);
Result<double> convert_f64(const ArgValue& v);
Result<RegionRect> convert_region_rect(const ArgValue& v);

template <class T>
Result<T> convert_arg(const ArgValue& v);
template <>
inline Result<std::string> convert_arg<std::string>(const ArgValue& v) {
  return convert_text(v);
}
template <>
inline Result<bool> convert_arg<bool>(const ArgValue& v) {
  return convert_flag(v);
}
template <>
inline Result<std::uint32_t> convert_arg<std::uint32_t>(const ArgValue& v) {
  return convert_u32(v);
}
template <>
inline Result<double> convert_arg<double>(const ArgValue& v) {
  return convert_f64(v);
}
template <>
inline Result<RegionRect> convert_arg<RegionRect>(const ArgValue& v) {
  return convert_region_rect(v);
}

// Looks `key` up and converts it; failures come wrapped in the page's template.
Error wrap_arg_error(std::string_view command, std::string_view key, std::string_view inner);
Result<const ArgValue*> lookup_arg(const CommandArgs& args, std::string_view command,
                                   std::string_view key);

template <class T>
Result<T> decode_arg(const CommandArgs& args, std::string_view command, std::string_view key) {
  auto found = lookup_arg(args, command, key);
  if (!found) return std::move(found).take_error();
  auto converted = convert_arg<T>(**found);
  if (!converted) return wrap_arg_error(command, key, converted.error());
  return std::move(converted).value();
}

}  // namespace tess
