// The preview workspace's commands: what it shows, saving, copying and the save folder.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "shell/shell.hpp"

namespace tess::app {

Result<nlohmann::ordered_json> get_preview(shell::App app);  // PreviewPayload
Result<nlohmann::ordered_json> save_preview(shell::App app, const std::string& format, bool save_as);
Status copy_capture(shell::App app);
Result<nlohmann::ordered_json> choose_save_directory(shell::App app);
Status open_save_folder(shell::App app);

}  // namespace tess::app
