#include "shell/ui_process_gl.hpp"

#include <cstdlib>

namespace tess::shell {
namespace {

// Written while the process has one thread, read afterwards: no lock.
UserValues& user_values() {
  static UserValues values;
  return values;
}

}  // namespace

void hide_gl_from_this_process() {
  // A later call sets the values again but keeps the user's noted first.
  const bool noted = !user_values().empty();
  for (const auto& [name, value] : kHiddenFromUiProcess) {
    const char* user = std::getenv(name);
    if (!noted)
      user_values().emplace_back(name, user ? std::optional<std::string>(user) : std::nullopt);
    setenv(name, value, 1);
  }
}

const UserValues& hidden_gl_user_values() {
  return user_values();
}

}  // namespace tess::shell
