// The shape of a shortcut text that set_shortcut accepts: parts joined by "+", at
// least one modifier word before the key, and a key of one ASCII letter or digit or F1-F12.
#pragma once

#include <string_view>

namespace tess {

bool is_acceptable_shortcut(std::string_view text);

// "F" and a decimal number from 1 to 12, leading zeros allowed.
bool is_f1_to_f12(std::string_view key);

}  // namespace tess
