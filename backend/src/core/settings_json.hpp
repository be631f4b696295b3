// The two text forms of Settings and the strict reader of the settings file.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/settings.hpp"

namespace tess {

// Fails only when last_save_dir is not UTF-8: "path contains invalid UTF-8 characters".
Result<nlohmann::ordered_json> settings_to_json(const Settings& settings);
// The file form: two-blank indent, no final line break.
Result<std::string> settings_file_text(const Settings& settings);
// The command-answer form: no blanks, no line breaks.
Result<std::string> settings_compact_text(const Settings& settings);

// Refuses the whole text on a duplicate known key, a wrong type, an out-of-range
// integer, a syntax error or trailing text. Missing keys keep their defaults and
// unknown keys are skipped. The error text is for logs only.
Result<Settings> parse_settings(std::string_view text);

}  // namespace tess
