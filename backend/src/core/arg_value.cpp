/*
 * Turns JSON text into an ArgValue tree from the parser's events, since a ready-made JSON object
 * would keep one value per repeated key. parse_arg_value runs the parser over a TreeBuilder, whose
 * handlers each fill the next free slot and return false to stop the parse. describe words a value
 * for error messages.
 */
#include "core/arg_value.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace tess {
namespace {

using Json = nlohmann::json;

class TreeBuilder {
 public:
  ArgValue root;
  std::string error;

  bool null() { return put(ArgValue{}); }
  bool boolean(bool v) {
    ArgValue a;
    a.kind = ArgValue::Kind::Bool;
    a.boolean = v;
    return put(std::move(a));
  }
  bool number_integer(std::int64_t v) {
    ArgValue a;
    a.kind = ArgValue::Kind::Integer;
    a.integer = v;
    return put(std::move(a));
  }
  bool number_unsigned(std::uint64_t v) {
    ArgValue a;
    a.kind = ArgValue::Kind::Unsigned;
    a.unsigned_integer = v;
    return put(std::move(a));
  }
  bool number_float(double v, const std::string&) {
    ArgValue a;
    a.kind = ArgValue::Kind::Float;
    a.floating = v;
    return put(std::move(a));
  }
  bool string(std::string& v) {
    ArgValue a;
    a.kind = ArgValue::Kind::String;
    a.text = std::move(v);
    return put(std::move(a));
  }
  bool binary(Json::binary_t&) { return refuse("binary value"); }
  bool start_object(std::size_t) { return open(ArgValue::Kind::Object); }
  bool start_array(std::size_t) { return open(ArgValue::Kind::Array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& name) {
    // Added with a null value, which the next event fills through slot. A repeated name appends
    // again: {"a":1,"a":2} gives two members.
    stack_.back()->members.push_back(ArgMember{std::move(name), ArgValue{}});
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const Json::exception& e) {
    if (error.empty()) error = e.what();
    return false;
  }

 private:
  bool refuse(std::string why) {
    error = std::move(why);
    return false;
  }

  // The slot the next value fills: the root, the next array item or the last key's value.
  ArgValue* slot() {
    if (stack_.empty()) return &root;
    ArgValue* top = stack_.back();
    if (top->kind == ArgValue::Kind::Array) return &top->items.emplace_back();
    return &top->members.back().value;
  }
  bool put(ArgValue value) {
    *slot() = std::move(value);
    return true;
  }
  bool open(ArgValue::Kind kind) {
    // With 128 containers open the next one is refused, while a plain value inside the innermost
    // still fits.
    if (stack_.size() >= kMaxArgDepth) return refuse("recursion limit exceeded");
    ArgValue* target = slot();
    target->kind = kind;
    stack_.push_back(target);
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  // The open containers, outermost first, as pointers into the tree. They stay valid because a
  // vector grows only while its own container is on top, when no pointer to its elements is left
  // here: in [[1],2] the inner array is popped before adding 2 can move it.
  std::vector<ArgValue*> stack_;
};

}  // namespace

std::string ArgValue::describe() const {
  switch (kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Integer:
      return "integer `" + std::to_string(integer) + "`";
    case Kind::Unsigned:
      return "integer `" + std::to_string(unsigned_integer) + "`";
    case Kind::Float:
      // JSON has no NaN or infinity and dump would write null for them, so they're spelled out
      // here.
      if (!std::isfinite(floating))
        return std::string("floating point `") +
               (std::isnan(floating) ? "NaN"
                : floating < 0       ? "-inf"
                                     : "inf") +
               "`";
      return "floating point `" + Json(floating).dump() + "`";
    case Kind::String:
      // dump adds the quotes and escapes; with replace, invalid UTF-8 becomes the replacement
      // character where the default would throw.
      return "string " + Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  return "value";
}

Result<ArgValue> parse_arg_value(std::string_view json_text) {
  TreeBuilder builder;
  bool ok = false;
  try {
    ok = Json::sax_parse(json_text.begin(), json_text.end(), &builder, Json::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (!ok) return fail(builder.error.empty() ? "malformed arguments" : builder.error);
  // root is a member, so without the move the whole tree would be copied.
  return std::move(builder.root);
}

}  // namespace tess
