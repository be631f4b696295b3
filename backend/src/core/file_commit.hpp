// Writing a file that appears under its name only once it is whole: a failed or killed write
// never leaves a part of it under that name.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "core/byte_sink.hpp"
#include "core/result.hpp"

namespace tess {

// The name for the finished file; asked again, with the names found taken since, when the
// last answer exists by the time the file is named.
using FileNameChoice =
    std::function<Result<std::filesystem::path>(const std::vector<std::filesystem::path>& taken)>;

enum class WhenNameExists { Replace, ChooseAnother };

// Lets `produce` write through its sink into a file in `folder` that has no name yet (a hidden
// temporary where the file system has no unnamed files), flushes it to the disk and then
// names it: `choose` gives its path, in `folder`; an existing file of that name is replaced
// or another name asked for. Mode 666 before the umask. Answers the name the file got; on
// any error nothing is left behind, and the error of `produce` is answered as it is, the
// file's with the system's text.
Result<std::filesystem::path> write_file_committed(
    const std::filesystem::path& folder, const std::function<Status(const ByteSink&)>& produce,
    const FileNameChoice& choose, WhenNameExists when_exists);

}  // namespace tess
