/*
 * Shows GTK's file chooser for a save path or a folder and blocks until the user answers. Both
 * requests check for a display, build the dialog through one shared function and pass it to run,
 * which destroys it. The result is a path, an empty choice, or an error when there is no display.
 */
#include "shell/file_dialog_gtk.hpp"

#include <gtk/gtk.h>

#include "core/file_uri.hpp"

namespace tess::shell {
namespace {

GtkWidget* new_chooser(const std::string& title, GtkFileChooserAction action,
                       const char* accept_label, const std::filesystem::path& start_folder) {
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(title.c_str(), nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                  accept_label, GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // Local files only, because the answer is read back as a file system path.
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  // The chooser shows nothing useful for a folder that is yet to be made.
  if (auto folder = nearest_existing_folder(start_folder)) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder->c_str());
  }
  return dialog;
}

// Takes over the dialog and destroys it after whatever response. Cancel, Escape and closing the
// window leave the choice empty, which is not an error.
file_dialog::Choice run(GtkWidget* dialog) {
  std::optional<std::filesystem::path> chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = std::filesystem::path(name);
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

bool has_display() {
  return gdk_display_get_default() != nullptr;
}

constexpr const char* kNoDisplay = "No file dialog could be shown: there is no display";

}  // namespace

file_dialog::Choice GtkFileDialogs::save_file(const file_dialog::SaveDialog& request) {
  // Must come before new_chooser, as GTK cannot create a widget without a display.
  if (!has_display()) return fail(kNoDisplay);
  GtkWidget* dialog =
      new_chooser(request.title, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", request.start_folder);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  // GTK itself asks before it accepts the name of an existing file, so the caller gets the path
  // only after the user has agreed.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, request.proposed_name.c_str());
  // An extension of "png" gives the pattern "*.png". The filter only limits which files are
  // listed; it adds nothing to a name the user types.
  if (!request.extension.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.filter_name.c_str());
    gtk_file_filter_add_pattern(filter, ("*." + request.extension).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    gtk_file_chooser_set_filter(chooser, filter);
  }
  return run(dialog);
}

file_dialog::Choice GtkFileDialogs::choose_folder(const file_dialog::FolderDialog& request) {
  if (!has_display()) return fail(kNoDisplay);
  return run(new_chooser(request.title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select",
                         request.start_folder));
}

}  // namespace tess::shell
