// GTK's own file chooser, for desktops where no portal shows the dialogs.
#pragma once

#include "core/file_dialog.hpp"

namespace tess::shell {

// UI thread only: gtk_dialog_run serves the default main context while the dialog is open.
class GtkFileDialogs final : public file_dialog::Backend {
 public:
  file_dialog::Choice save_file(const file_dialog::SaveDialog& request) override;
  file_dialog::Choice choose_folder(const file_dialog::FolderDialog& request) override;
};

}  // namespace tess::shell
