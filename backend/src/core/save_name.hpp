// Names of saved images.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tess {

// "Tessvane_" + local time as "%Y-%m-%d_%H-%M-%S" + "." + format.
std::string saved_file_name(const std::tm& local_time, std::string_view format);
// The same for the current moment in the system's time zone.
std::string saved_file_name_now(std::string_view format);

// `folder / name`, or, when that exists, the first free of "stem_2.ext", "stem_3.ext", ...:
// two saves within one second must not overwrite each other.
Result<std::filesystem::path> free_save_path(
    const std::filesystem::path& folder, const std::string& name,
    const std::function<bool(const std::filesystem::path&)>& exists);
Result<std::filesystem::path> free_save_path(const std::filesystem::path& folder,
                                             const std::string& name);

}  // namespace tess
