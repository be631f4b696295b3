/*
 * Builds time-stamped file names and finds one not yet taken in a folder. The variants that read
 * the clock or the file system only supply those inputs to the ones that do the work, which
 * therefore run with any given time or existence test.
 */
#include "core/save_name.hpp"

namespace tess {

std::string saved_file_name(const std::tm& local_time, std::string_view format) {
  char stamp[64];
  std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local_time);
  std::string name = "Tessvane_";
  name.append(stamp, n);
  name += '.';
  name += format;
  return name;
}

std::string saved_file_name_now(std::string_view format) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // Fills the caller's own struct, unlike localtime, whose shared result another thread could
  // overwrite.
  localtime_r(&now, &local);
  return saved_file_name(local, format);
}

Result<std::filesystem::path> free_save_path(
    const std::filesystem::path& folder, const std::string& name,
    const std::function<bool(const std::filesystem::path&)>& exists) {
  std::filesystem::path first = folder / name;
  if (!exists(first)) return first;
  std::filesystem::path base(name);
  // Only the last suffix counts as the extension, so "a.b.png" is followed by "a.b_2.png".
  std::string stem = base.stem().string(), extension = base.extension().string();
  for (int n = 2; n <= 9999; ++n) {
    std::filesystem::path candidate = folder / (stem + "_" + std::to_string(n) + extension);
    if (!exists(candidate)) return candidate;
  }
  return fail("No free file name is left for " + name);
}

Result<std::filesystem::path> free_save_path(const std::filesystem::path& folder,
                                             const std::string& name) {
  return free_save_path(folder, name, [](const std::filesystem::path& p) {
    // The error code keeps this from throwing; a failed lookup, such as a denied one, counts as
    // taken.
    std::error_code ec;
    // A dangling link counts as taken: writing through it would create its target.
    return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found;
  });
}

}  // namespace tess
