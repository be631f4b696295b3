// The save and folder dialogs: the desktop portal's when one answers, else the fallback's
// (the toolkit's own chooser, handed in by whoever owns the toolkit).
#pragma once

#include <memory>

#include "core/file_dialog.hpp"

namespace tess::file_dialog {

class FileDialogs final : public Backend {
 public:
  // `fallback` may be null: without a portal the dialogs then answer an error text.
  explicit FileDialogs(std::unique_ptr<Backend> fallback);

  // Block until the dialog closes. The portal path may run on any thread; the fallback
  // runs on the calling thread, so call these where the fallback may run (the UI thread).
  Choice save_file(const SaveDialog& request) override;
  Choice choose_folder(const FolderDialog& request) override;

 private:
  std::unique_ptr<Backend> fallback_;
};

}  // namespace tess::file_dialog
