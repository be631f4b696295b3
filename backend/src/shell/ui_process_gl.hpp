// The GPU driver is loaded by the web processes only. With the DMA-BUF renderer off this
// process never shows a GL buffer (its windows are drawn with cairo), yet GTK's and WebKit's
// GL set-up would load the driver here too: some 17 MB, most of it the driver's relocated
// data. The web process extension gives the web process the user's values back before its
// first GL call.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tess::shell {

struct HiddenVariable {
  const char* name;
  const char* value;
};

// GTK without GL; libglvnd with no EGL vendor to load.
inline constexpr HiddenVariable kHiddenFromUiProcess[] = {
    {"GDK_GL", "disable"},
    {"__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null"},
};

// (name, the user's value or none where the user had none)
using UserValues = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Sets them for this process, noting the user's values. Call while the process has one
// thread, before GTK starts.
void hide_gl_from_this_process();

// The user's values of what was hidden; empty when nothing was hidden.
const UserValues& hidden_gl_user_values();

}  // namespace tess::shell
