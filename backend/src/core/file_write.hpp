// Writing a whole file in one go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ordered_output.hpp"
#include "core/result.hpp"

namespace tess {

// Creates or truncates `path` (mode 666 before the umask) and writes the parts in order.
// Errors carry the system's text.
Status write_whole_file(const std::string& path,
                        const std::vector<std::pair<const std::uint8_t*, std::size_t>>& parts);

inline Status write_whole_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  return write_whole_file(path, {{bytes.data(), bytes.size()}});
}

// Creates or truncates `path` (mode 666 before the umask) and lets `produce` write it through
// the sink it is given, piece by piece. Errors of the file carry the system's text; an error
// of `produce` is answered as it is, and what was written stays.
Status write_file_streamed(const std::string& path,
                           const std::function<Status(const ByteSink&)>& produce);

}  // namespace tess
