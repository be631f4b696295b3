// What a file dialog is asked for and what it gives back, apart from who shows it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace tess::file_dialog {

struct SaveDialog {
  std::string title;
  std::filesystem::path start_folder;  // need not exist yet
  std::string proposed_name;
  std::string filter_name;  // "PNG"
  std::string extension;    // "png", without the point
};

struct FolderDialog {
  std::string title;
  std::filesystem::path start_folder;  // need not exist yet
};

// The chosen path; nullopt when the user cancelled; an error text when no dialog could be
// shown or it ended without a usable answer.
using Choice = Result<std::optional<std::filesystem::path>>;

// A dialog implementation (the desktop portal, the toolkit's own chooser, a test's).
// Both calls block until the dialog is closed; callers say on which thread they must run.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual Choice save_file(const SaveDialog& request) = 0;
  virtual Choice choose_folder(const FolderDialog& request) = 0;
};

}  // namespace tess::file_dialog
