/*
 * Hands each caller the same dialog object, built at the first call.
 */
#include "app/dialogs.hpp"

#include <memory>

#include "shell/file_dialog_gtk.hpp"

namespace tess::app {

file_dialog::Backend& dialogs() {
  static file_dialog::FileDialogs instance(std::make_unique<shell::GtkFileDialogs>());
  return instance;
}

}  // namespace tess::app
