/*
 * Converts Settings to JSON and back, both driven by the kFields table of keys and member
 * pointers. Writing visits the rows in order. Reading feeds the JSON library's parse events to
 * StrictReader: key() selects a field, and the next value event stores into it if the type fits. A
 * handler that returns false stops the parse, and parse_settings then answers the error instead of
 * the partly filled Settings.
 */
#include "core/settings_json.hpp"

#include <array>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <variant>

#include "core/utf8.hpp"

namespace tess {
namespace {

using Json = nlohmann::ordered_json;

// Merges several lambdas into one callable, chosen by argument type. An exact parameter type wins
// over a generic `auto` one, so the generic lambda serves as the fallback for the remaining field
// types.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The type held in the variant tells reader and writer alike how to treat the field. A new setting
// of a listed type needs one row in kFields and a larger array size.
struct Field {
  const char* name;
  std::variant<std::string Settings::*, ShortcutSettings Settings::*, std::uint32_t Settings::*,
               bool Settings::*, double Settings::*, std::optional<std::string> Settings::*>
      member;
};

// Declaration order, which is also the key order of both forms.
const std::array<Field, 17> kFields{{
    {"language", &Settings::language},
    {"shortcuts", &Settings::shortcuts},
    {"capture_sound", &Settings::capture_sound},
    {"selection_width", &Settings::selection_width},
    {"selection_height", &Settings::selection_height},
    {"format", &Settings::format},
    {"autostart", &Settings::autostart},
    {"ruler_horizontal", &Settings::ruler_horizontal},
    {"ruler_length", &Settings::ruler_length},
    {"ruler_thickness", &Settings::ruler_thickness},
    {"ruler_ppi", &Settings::ruler_ppi},
    {"ruler_compacted", &Settings::ruler_compacted},
    {"ruler_readout_fit", &Settings::ruler_readout_fit},
    {"ruler_slimmed", &Settings::ruler_slimmed},
    {"ruler_top_unit", &Settings::ruler_top_unit},
    {"ruler_bottom_unit", &Settings::ruler_bottom_unit},
    {"last_save_dir", &Settings::last_save_dir},
}};

// Kept in 64 bits so that values are compared before they are narrowed.
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Reads events of the JSON parser straight into a Settings, refusing on the first
// event that breaks a rule, so that nothing of a bad file is kept.
class StrictReader {
 public:
  // Starts with the defaults and is overwritten field by field while parsing.
  Settings settings;
  std::string error;

  // Empties an optional field; for a field of another type null is a wrong value.
  bool null() {
    return scalar(Overloaded{[](std::optional<std::string>& f) {
                               f.reset();
                               return true;
                             },
                             [](auto&) { return false; }});
  }
  bool boolean(bool v) {
    return scalar(Overloaded{[&](bool& f) {
                               f = v;
                               return true;
                             },
                             [](auto&) { return false; }});
  }
  // The library sends literals with a minus sign here and other integers to number_unsigned. So -5
  // is refused for a 32-bit field but stored as -5.0 in a double.
  bool number_integer(std::int64_t v) {
    return scalar(Overloaded{[&](std::uint32_t& f) {
                               if (v < 0 || static_cast<std::uint64_t>(v) > kU32Max) return false;
                               f = static_cast<std::uint32_t>(v);
                               return true;
                             },
                             [&](double& f) {
                               f = static_cast<double>(v);
                               return true;
                             },
                             [](auto&) { return false; }});
  }
  bool number_unsigned(std::uint64_t v) {
    // 4294967295 still fits a 32-bit field and 4294967296 is refused. A whole number such as 96 is
    // also accepted for a double field.
    return scalar(Overloaded{[&](std::uint32_t& f) {
                               if (v > kU32Max) return false;
                               f = static_cast<std::uint32_t>(v);
                               return true;
                             },
                             [&](double& f) {
                               f = static_cast<double>(v);
                               return true;
                             },
                             [](auto&) { return false; }});
  }
  // A literal with a fraction or exponent arrives here even if its value is whole, so 800.0 is
  // refused for an integer field.
  bool number_float(double v, const std::string&) {
    // An overflowing literal reads as infinity, which the file form cannot hold.
    return scalar(Overloaded{[&](double& f) {
                               if (!std::isfinite(v)) return false;
                               f = v;
                               return true;
                             },
                             [](auto&) { return false; }});
  }
  bool string(std::string& v) {
    return scalar(Overloaded{[&](std::string& f) {
                               f = v;
                               return true;
                             },
                             [&](std::optional<std::string>& f) {
                               f = v;
                               return true;
                             },
                             [](auto&) { return false; }});
  }
  // JSON text has no binary values, but the parser's event interface requires this handler.
  bool binary(Json::binary_t&) { return refuse("binary value"); }

  bool start_object(std::size_t) {
    // Checked first, so that an object inside a skipped value cannot change the level.
    if (skipping_container()) return true;
    if (level_ == Level::Root) {
      level_ = Level::Top;
      return true;
    }
    if (level_ == Level::Top && top_ &&
        std::holds_alternative<ShortcutSettings Settings::*>(top_->member)) {
      // The opening brace uses up the pending field; the keys that follow are looked up in
      // kShortcutFields.
      top_ = nullptr;
      level_ = Level::Shortcuts;
      return true;
    }
    return refuse("unexpected object");
  }
  bool start_array(std::size_t) {
    if (skipping_container()) return true;
    return refuse("unexpected array");
  }
  bool end_object() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    // Closing the shortcuts object returns to the top-level keys; closing the outer one ends the
    // settings.
    level_ = level_ == Level::Shortcuts ? Level::Top : Level::Done;
    return true;
  }
  bool end_array() {
    // An array outside a skipped value is refused at its start, so an accepted end always belongs
    // to a skipped one.
    if (skip_depth_ > 0) --skip_depth_;
    return true;
  }

  bool key(std::string& name) {
    if (skip_depth_ > 0) return true;
    if (level_ == Level::Top) {
      for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (name != kFields[i].name) continue;
        // The seen bits are needed because the field pointer is cleared once its value arrives and
        // cannot reveal an earlier use.
        if (seen_top_[i]) return refuse("duplicate key " + name);
        seen_top_[i] = true;
        top_ = &kFields[i];
        return true;
      }
    } else {
      for (std::size_t i = 0; i < kShortcutFields.size(); ++i) {
        if (name != kShortcutFields[i].name) continue;
        if (seen_shortcut_[i]) return refuse("duplicate key " + name);
        seen_shortcut_[i] = true;
        shortcut_ = &kShortcutFields[i];
        return true;
      }
    }
    // The unknown key's value must be passed over whole. With {"x": {"y": [1]}}, the inner brace
    // clears this flag and makes the depth 1, the bracket makes it 2, and the two closings bring
    // it back to 0, where keys count again.
    skip_next_ = true;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const Json::exception& e) {
    // Keeps a reason that was already recorded.
    if (error.empty()) error = e.what();
    return false;
  }

 private:
  enum class Level { Root, Top, Shortcuts, Done };

  bool refuse(std::string why) {
    error = std::move(why);
    return false;
  }

  // True when the container that starts here belongs to a skipped value.
  bool skipping_container() {
    if (skip_depth_ > 0 || skip_next_) {
      skip_next_ = false;
      ++skip_depth_;
      return true;
    }
    return false;
  }

  // Common path of the plain values: ignore them inside a skipped container, use up a pending
  // skip, or store into the pending field. With no field pending, as for a bare 42 as the whole
  // text, the value is refused.
  template <class Store>
  bool scalar(Store&& store) {
    if (skip_depth_ > 0) return true;
    if (skip_next_) {
      skip_next_ = false;
      return true;
    }
    if (level_ == Level::Top && top_) {
      const Field* field = std::exchange(top_, nullptr);
      const bool ok =
          std::visit([&](auto member) { return store(settings.*member); }, field->member);
      return ok || refuse(std::string("wrong value for ") + field->name);
    }
    if (level_ == Level::Shortcuts && shortcut_) {
      const ShortcutField* field = std::exchange(shortcut_, nullptr);
      return store(settings.shortcuts.*(field->member)) ||
             refuse(std::string("wrong value for ") + field->name);
    }
    return refuse("the settings must be one object");
  }

  Level level_ = Level::Root;
  std::size_t skip_depth_ = 0;
  bool skip_next_ = false;
  const Field* top_ = nullptr;
  const ShortcutField* shortcut_ = nullptr;
  std::bitset<kFields.size()> seen_top_;
  std::bitset<kShortcutFields.size()> seen_shortcut_;
};

}  // namespace

Result<nlohmann::ordered_json> settings_to_json(const Settings& settings) {
  // Checked up front because the texts are dumped with the replace handler, which would otherwise
  // store an altered path without an error.
  if (settings.last_save_dir && !is_valid_utf8(*settings.last_save_dir)) {
    return fail("path contains invalid UTF-8 characters");
  }
  Json out = Json::object();
  for (const Field& field : kFields) {
    std::visit(Overloaded{[&](ShortcutSettings Settings::*m) {
                            Json shortcuts = Json::object();
                            for (const ShortcutField& s : kShortcutFields) {
                              shortcuts[s.name] = (settings.*m).*(s.member);
                            }
                            out[field.name] = std::move(shortcuts);
                          },
                          [&](std::optional<std::string> Settings::*m) {
                            const auto& v = settings.*m;
                            // An empty optional is written as null, which the reader turns back
                            // into an empty one.
                            out[field.name] = v ? Json(*v) : Json(nullptr);
                          },
                          [&](auto m) { out[field.name] = settings.*m; }},
               field.member);
  }
  return out;
}

Result<std::string> settings_file_text(const Settings& settings) {
  auto json = settings_to_json(settings);
  if (!json) return std::move(json).take_error();
  // Texts other than the path come from parsed JSON and are UTF-8 already.
  return json->dump(2, ' ', false, Json::error_handler_t::replace);
}

Result<std::string> settings_compact_text(const Settings& settings) {
  auto json = settings_to_json(settings);
  if (!json) return std::move(json).take_error();
  return json->dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<Settings> parse_settings(std::string_view text) {
  // The JSON library would skip a byte-order mark; the file form has none.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark");
  StrictReader reader;
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  // A false result can come without a recorded reason, so a general text stands in.
  if (!ok) return fail(reader.error.empty() ? "not a settings object" : reader.error);
  return std::move(reader.settings);
}

}  // namespace tess
