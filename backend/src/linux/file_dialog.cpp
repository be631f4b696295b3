/*
 * Tries the portal for each dialog and turns to the fallback only when the portal reports itself
 * unavailable, so a cancelled or failed portal dialog is not followed by a second one.
 */
#include "linux/file_dialog.hpp"

#include "linux/portal_file_chooser.hpp"

namespace tess::file_dialog {
namespace {

// One helper serves both request types: the member pointer names the Backend method, and the call
// through it is still virtual.
template <class Request>
Choice with_fallback(portal::ChooserAnswer answer, Backend* fallback, const Request& request,
                     Choice (Backend::*show)(const Request&)) {
  if (!answer.unavailable) return std::move(answer.choice);
  if (!fallback) return fail("No file dialog could be shown: " + answer.reason);
  return (fallback->*show)(request);
}

}  // namespace

FileDialogs::FileDialogs(std::unique_ptr<Backend> fallback) : fallback_(std::move(fallback)) {}

Choice FileDialogs::save_file(const SaveDialog& request) {
  return with_fallback(portal::save_file(request), fallback_.get(), request, &Backend::save_file);
}

Choice FileDialogs::choose_folder(const FolderDialog& request) {
  return with_fallback(portal::choose_folder(request), fallback_.get(), request,
                       &Backend::choose_folder);
}

}  // namespace tess::file_dialog
