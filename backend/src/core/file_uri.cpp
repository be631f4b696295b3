/*
 * Turns a file URI into a path of raw bytes, and walks up from a folder until a directory is
 * found. The URI is checked from left to right, scheme, host and then escapes, and the first check
 * that fails ends in nullopt. The two public functions share no state, and only the folder walk
 * asks the file system.
 */
#include "core/file_uri.hpp"

#include <string>
#include <system_error>

namespace tess {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `prefix` must be in lower case, since only the letters of `text` are folded.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text: for "%4" i + 2 equals the size 2, so it is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hex_value(text[i + 1]);
    int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%C3" gives 12 * 16 + 3 = 195.
    char byte = static_cast<char>(high * 16 + low);
    if (byte == '\0') return std::nullopt;  // would cut the path short
    bytes.push_back(byte);
    i += 2;
  }
  return bytes;
}

}  // namespace

std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (!starts_with_ignoring_case(uri, scheme)) return std::nullopt;
  std::string_view rest = uri.substr(scheme.size());
  std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view host = rest.substr(0, slash);
  if (!host.empty() && !starts_with_ignoring_case(host, "localhost")) return std::nullopt;
  // Together with the prefix test this demands exactly "localhost": "localhost2" passes that test
  // and stops here.
  if (host.size() > std::string_view("localhost").size()) return std::nullopt;
  std::optional<std::string> bytes = percent_decode(rest.substr(slash));
  if (!bytes) return std::nullopt;
  return std::filesystem::path(*bytes);
}

std::optional<std::filesystem::path> nearest_existing_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::path at = std::filesystem::absolute(folder, error).lexically_normal();
  if (error) return std::nullopt;
  if (!at.has_filename() && at.has_relative_path()) at = at.parent_path();  // "a/b/" is "a/b"
  // Ends at the root at the latest, which has no relative part left to strip.
  while (true) {
    if (std::filesystem::is_directory(at, error)) return at;
    if (!at.has_relative_path()) return std::nullopt;
    std::filesystem::path parent = at.parent_path();
    if (parent == at) return std::nullopt;
    at = parent;
  }
}

}  // namespace tess
