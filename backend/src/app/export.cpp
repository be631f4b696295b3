/*
 * Answers the preview workspace's commands from two locked states, the settings and the current
 * preview. Each command copies what it needs under a short lock and then works without it, so no
 * lock is held while a dialog is open or an image is encoded. Saving runs from format check to
 * copies, optional dialog, committed write and finally the settings update, so a cancelled or
 * failed write leaves the settings as they were. Errors travel back as texts in the result.
 */
#include "app/export.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/dialogs.hpp"
#include "app/state.hpp"
#include "core/encode.hpp"
#include "core/file_commit.hpp"
#include "core/os_error.hpp"
#include "core/path_text.hpp"
#include "core/save_name.hpp"
#include "core/settings_file.hpp"
#include "core/settings_state.hpp"
#include "core/stage_marks.hpp"
#include "linux/clipboard.hpp"
#include "linux/launcher.hpp"

namespace tess::app {
namespace {

// The lock ends with the return. SettingsState must be registered before any command runs, since
// the pointer is used unchecked.
Result<Settings> settings_copy(shell::App& app) {
  auto lock = app.state().try_get<SettingsState>()->lock();
  if (!lock) return fail(kSettingsLocked);
  return **lock;
}

// Copies the pixels too, so a capture that replaces the preview meanwhile can't disturb the
// caller. The stars lead from the lock result to the guard, the optional it protects and the
// asset; `empty_text` is the error when that optional is empty.
Result<PreviewAsset> preview_copy(shell::App& app, const char* empty_text) {
  auto lock = app.state().try_get<PreviewState>()->lock();
  if (!lock) return fail(kPreviewLocked);
  if (!**lock) return fail(empty_text);
  return ***lock;
}

// Stores what a save or a folder choice changed; the copy it makes is not needed.
Status store(shell::App& app, const std::function<void(Settings&)>& change) {
  // The change and its write share one lock, so another change can't slip in between them.
  auto lock = app.state().try_get<SettingsState>()->lock();
  if (!lock) return fail(kSettingsTemporarilyLocked);
  change(**lock);
  return persist_settings(**lock);
}

// A folder that already exists is no error: create_directories then returns false with `ec` clear,
// which is why only `ec` is tested.
Status create_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(os_error_text(ec.value()));
  return {};
}

}  // namespace

Result<nlohmann::ordered_json> get_preview(shell::App app) {
  stage_marks::mark("preview-asked");
  // What the page needs, without a copy of the (screen-sized) pixels.
  struct Shown {
    std::filesystem::path path;
    std::uint32_t width, height;
  };
  // Called on the spot so that the preview's lock is gone before the settings' lock is taken.
  auto asset = [&]() -> Result<Shown> {
    auto lock = app.state().try_get<PreviewState>()->lock();
    if (!lock) return fail(kPreviewLocked);
    if (!**lock) return fail("There is no capture yet");
    return Shown{(**lock)->path, (**lock)->width, (**lock)->height};
  }();
  if (!asset) return std::move(asset).take_error();
  auto settings = settings_copy(app);
  if (!settings) return std::move(settings).take_error();
  nlohmann::ordered_json payload = {{"imagePath", path_to_text(asset->path)},
                                    {"width", asset->width},
                                    {"height", asset->height},
                                    {"format", settings->format},
                                    {"saveDirectory", path_to_text(effective_save_dir(*settings))},
                                    {"language", settings->language}};
  return payload;
}

Result<nlohmann::ordered_json> save_preview(shell::App app, const std::string& format_arg,
                                            bool save_as) {
  // Checked first, so that an unknown format costs neither a pixel copy nor a dialog.
  auto format = normalized_format(format_arg);
  if (!format) return std::move(format).take_error();
  auto asset = preview_copy(app, "There is no capture to save");
  if (!asset) return std::move(asset).take_error();
  auto settings = settings_copy(app);
  if (!settings) return std::move(settings).take_error();
  const auto folder = effective_save_dir(*settings);
  const std::string name = saved_file_name_now(*format);
  const auto kind = *image_format_from_name(*format);
  std::filesystem::path chosen_path;
  if (save_as) {
    file_dialog::SaveDialog d;
    d.title = settings->language == "nl" ? "(Tess)vane opslaan als" : "Save (Tess)vane as";
    d.start_folder = folder;
    d.proposed_name = name;
    d.filter_name = image_format_filter_name(kind);
    d.extension = *format;
    auto chosen = dialogs().save_file(d);
    if (!chosen) return std::move(chosen).take_error();
    // The outer result carries a dialog failure, the empty inner value a cancel; both end here,
    // before anything is created or written.
    if (!*chosen) return fail("Save cancelled");
    chosen_path = **chosen;
  }
  // A chosen path without a folder part gives an empty parent: no folder is created and the write
  // uses ".".
  const auto target_folder = save_as ? chosen_path.parent_path() : folder;
  if (!target_folder.empty())
    if (auto s = create_folder(target_folder); !s) return std::move(s).take_error();
  // The image gets its name only once whole. A direct save takes the first free name at that
  // moment, so that two saves within one second never overwrite each other; the dialog
  // asked about replacing an existing file already.
  auto choose =
      [&](const std::vector<std::filesystem::path>& taken) -> Result<std::filesystem::path> {
    if (save_as) return chosen_path;
    // A name is free only if it is not in `taken` and the disk reports nothing there.
    // symlink_status doesn't follow links, so a dangling link counts as in use, and so does a path
    // whose status can't be read.
    auto free = free_save_path(folder, name, [&](const std::filesystem::path& p) {
      std::error_code ec;
      return std::find(taken.begin(), taken.end(), p) != taken.end() ||
             std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found;
    });
    return free;
  };
  // Moves the pixels out of the asset, whose width and height stay readable.
  const Picture picture{std::move(asset->pixels), asset->width, asset->height};
  auto written = write_file_committed(
      target_folder.empty() ? std::filesystem::path(".") : target_folder,
      [&](const ByteSink& sink) { return encode_to(kind, picture, sink, PngEffort::Small); },
      choose, save_as ? WhenNameExists::Replace : WhenNameExists::ChooseAnother);
  if (!written) return std::move(written).take_error();
  const std::filesystem::path destination = *written;
  // The image is already in place, so an error from here on doesn't undo the save. A direct save
  // records only the format; the folder changes only when the dialog chose it.
  auto stored = store(app, [&](Settings& s) {
    s.format = *format;
    if (save_as)
      s.last_save_dir = destination.has_parent_path()
                            ? std::optional<std::string>(destination.parent_path().string())
                            : std::nullopt;
  });
  if (!stored) return std::move(stored).take_error();
  return nlohmann::ordered_json(path_to_text(destination));
}

Status copy_capture(shell::App app) {
  auto asset = preview_copy(app, "There is no capture to copy");
  if (!asset) return std::move(asset).take_error();
  // The pixels are already our own copy: hand them over rather than copying 33 MB again.
  return clipboard::copy_image(asset->width, asset->height, std::move(asset->pixels));
}

Result<nlohmann::ordered_json> choose_save_directory(shell::App app) {
  auto settings = settings_copy(app);
  if (!settings) return std::move(settings).take_error();
  const char* title =
      settings->language == "nl" ? "Kies standaard opslaglocatie" : "Choose default save location";
  auto chosen = dialogs().choose_folder({title, effective_save_dir(*settings)});
  if (!chosen) return std::move(chosen).take_error();
  if (!*chosen) return fail("Folder selection cancelled");
  const auto folder = **chosen;
  // The settings keep the path's own bytes, while the page gets the text form made by
  // path_to_text.
  if (auto s = store(app, [&](Settings& s) { s.last_save_dir = folder.string(); }); !s)
    return std::move(s).take_error();
  return nlohmann::ordered_json(path_to_text(folder));
}

Status open_save_folder(shell::App app) {
  auto settings = settings_copy(app);
  if (!settings) return std::move(settings).take_error();
  const auto folder = effective_save_dir(*settings);
  // The folder may not exist before the first save, and xdg-open needs something to open.
  if (auto s = create_folder(folder); !s) return s;
  return launcher::spawn_detached({"xdg-open", folder.string()});
}

}  // namespace tess::app
