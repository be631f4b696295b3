/*
 * Scans the argument list for two options; the first usable --tool form ends the search.
 */
#include "core/command_line.hpp"

#include <algorithm>

#include "core/utf8.hpp"

namespace tess {

std::optional<std::string> requested_action(const std::vector<std::string>& args) {
  static const std::string kTool = "--tool";
  static const std::string kToolEq = "--tool=";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!is_valid_utf8(a)) continue;  // bytes of no text are no option
    if (a == kTool) {
      // A trailing --tool has no value to give.
      if (i + 1 == args.size()) return std::nullopt;
      // Returned unchecked, even if it looks like another option.
      return args[i + 1];
    }
    // A bare "--tool=" yields an empty string, not nullopt.
    if (a.size() > 6 && a.compare(0, kToolEq.size(), kToolEq) == 0) return a.substr(kToolEq.size());
  }
  return std::nullopt;
}

bool asks_minimized(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--minimized") != args.end();
}

}  // namespace tess
