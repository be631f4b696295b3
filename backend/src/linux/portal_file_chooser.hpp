// The save and folder dialogs of the desktop portal's FileChooser interface.
#pragma once

#include <string>

#include "core/file_dialog.hpp"

namespace tess::portal {

struct ChooserAnswer {
  // No portal could show the dialog (absent, or it refused the call); `reason` says why and
  // `choice` is unset. Otherwise `choice` is the dialog's answer.
  bool unavailable = false;
  std::string reason;
  file_dialog::Choice choice = std::optional<std::filesystem::path>();
};

// Both block until the user closes the dialog; any thread.
ChooserAnswer save_file(const file_dialog::SaveDialog& request);
ChooserAnswer choose_folder(const file_dialog::FolderDialog& request);

}  // namespace tess::portal
