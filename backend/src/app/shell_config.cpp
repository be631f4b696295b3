#include "app/shell_config.hpp"

#include "core/cache_paths.hpp"
#include "core/identity.hpp"
#include "core/window_icon.hpp"

namespace tess::app {

shell::Config build_shell_configuration() {
  shell::Config c;
  c.app_id = identity::kAppId;
  c.display_name = identity::kDisplayName;
  c.version = identity::kVersion;
  shell::WindowOptions& m = c.main_window;
  m.label = "main";
  m.page = "index.html";
  m.title = identity::kDisplayName;
  m.width = 460;
  m.height = 700;
  m.min_size = {{420, 680}};
  m.centered = true;
  m.visible = false;
  m.decorations = false;
  c.window_icon = window_icon();
  // Without a per-user cache the frames land in the system's temporary folder, which the
  // pages must not reach: the scope then stays empty.
  if (auto cache = user_cache_dir()) c.file_scope = cache->string();
  for (const char* label : kWindowLabels) c.drag_labels.emplace_back(label);
  return c;
}

}  // namespace tess::app
