/*
 * Turns starting at login on or off by writing or removing a desktop entry in the user's autostart
 * folder. Both public configure functions go through configure_with() and differ only in where the
 * executable's path comes from. When enabling, the path is made into text by desktop_entry(), with
 * exec_program() quoting it, and write_entry() replaces the file's content.
 */
#include "linux/autostart.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/identity.hpp"
#include "core/os_error.hpp"
#include "core/snap.hpp"
#include "core/user_dirs.hpp"
#include "core/utf8.hpp"
#include "linux/own_executable.hpp"

namespace tess::autostart {
namespace {

// Any one of these in the path makes exec_program() quote the whole program.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

std::filesystem::path entry_path(const std::filesystem::path& config) {
  return config / "autostart" / "tessvane.desktop";
}

// Escapes of the string value type, applied to the whole Exec value.
std::string escape_string_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// Two layers of escaping apply, and their order matters: quoting for the Exec key first, then the
// string escapes over the result, since a reader undoes them in reverse. The path /opt/$x becomes
// "/opt/\$x" and is stored as "/opt/\\$x".
std::string exec_program(std::string_view executable) {
  std::string program;
  bool needs_quotes = false;
  for (char c : executable) {
    // A percent sign would start a field code.
    if (c == '%') {
      program += "%%";
      continue;
    }
    if (kReserved.find(c) != std::string_view::npos) needs_quotes = true;
    program.push_back(c);
  }
  if (!needs_quotes) return program;
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return escape_string_value(quoted);
}

std::string desktop_entry(const std::filesystem::path& executable) {
  const std::string path = lossy_utf8(executable.native());
  std::string icon = lossy_utf8(executable.stem().native());
  // A path that ends in a slash has no file name and so no stem, which would leave the icon empty.
  if (executable.filename().empty()) icon = "tessvane";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=(Tess)vane\n"
         "Comment=Screen capture, color picker and pixel ruler\n"
         "Exec=" +
         exec_program(path) +
         " --minimized\n"
         "Icon=" +
         icon +
         "\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

namespace {

Status write_entry(const std::filesystem::path& file, const std::string& content) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(os_error_text(errno));
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    // A signal before anything was written is no failure; the same piece is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept because close() may overwrite errno.
      const int error = errno;
      ::close(fd);
      return fail(os_error_text(error));
    }
    // write() may take less than asked, so the loop goes on from what was accepted.
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only on closing.
  if (::close(fd) != 0) return fail(os_error_text(errno));
  return {};
}

// The path comes as a function so that it is looked up only when enabling; disabling works even if
// the lookup would fail.
Status configure_with(bool enabled,
                      const std::function<Result<std::filesystem::path>()>& executable) {
  // Inside a snap both requests succeed without touching any file.
  if (running_as_snap()) return {};
  const auto config = config_dir();
  if (!config) return fail("No configuration directory found");
  const std::filesystem::path file = entry_path(*config);
  if (!enabled) {
    struct stat info {};
    // An entry that cannot be found counts as already off, so disabling twice succeeds.
    if (::stat(file.c_str(), &info) != 0) return {};
    if (::unlink(file.c_str()) != 0) return fail(os_error_text(errno));
    return {};
  }
  std::error_code ec;
  // A folder that already exists is no error here.
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return fail(os_error_text(ec.value()));
  auto path = executable();
  if (!path) return std::move(path).take_error();
  return write_entry(file, desktop_entry(*path));
}

}  // namespace

Status configure_for(bool enabled, const std::filesystem::path& executable) {
  return configure_with(enabled, [&]() -> Result<std::filesystem::path> { return executable; });
}

Status configure(bool enabled) {
  return configure_with(enabled, launcher_executable);
}

}  // namespace tess::autostart
