// Local paths out of the file URIs that desktop services answer with.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tess {

// The local path of a "file:" URI (scheme in any letter case, authority empty or
// "localhost"), percent-escapes decoded to raw bytes. nullopt for any other scheme, a remote
// host, a relative or empty path, a malformed escape or an escaped NUL.
std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri);

// The folder itself when it exists, else its nearest existing ancestor; relative folders are
// taken from the current directory. nullopt when none of them is a directory.
std::optional<std::filesystem::path> nearest_existing_folder(const std::filesystem::path& folder);

}  // namespace tess
