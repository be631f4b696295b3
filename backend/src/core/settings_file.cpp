#include "core/settings_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "core/identity.hpp"
#include "core/os_error.hpp"
#include "core/settings_json.hpp"
#include "core/settings_migrations.hpp"
#include "core/user_dirs.hpp"

namespace tess {
namespace {

Error os_failure(int error_number) {
  return fail(os_error_text(error_number));
}

Status write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::filesystem::path temporary_beside(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  return path.parent_path() / ("." + path.filename().string() + "." + std::to_string(::getpid()) +
                               "." + std::to_string(counter.fetch_add(1)) + ".tmp");
}

// Writes, flushes and closes; the descriptor is closed on every path.
Status fill_temporary(int fd, const std::string& bytes, const std::filesystem::path& target) {
  Status written = write_all(fd, bytes);
  // A replaced file keeps its permissions, as an in-place rewrite would.
  struct stat existing {};
  if (written && ::stat(target.c_str(), &existing) == 0 &&
      ::fchmod(fd, existing.st_mode & 07777) != 0) {
    written = os_failure(errno);
  }
  if (written && ::fsync(fd) != 0) written = os_failure(errno);
  if (::close(fd) != 0 && written) written = os_failure(errno);
  return written;
}

void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the rename itself is what keeps the file whole
  ::close(fd);
}

// A settings file that is a symbolic link (kept with other dotfiles, say) is replaced
// at its target, so the link survives as an in-place write would keep it.
std::filesystem::path replacement_target(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(path, ec)) return path;
  const auto target = std::filesystem::canonical(path, ec);
  return ec ? path : target;
}

// Temporaries of writes killed before their rename: those whose process is gone. The name
// carries the writer's process id, so that a running writer's file is never taken away.
void remove_stale_temporaries(const std::filesystem::path& path) {
  const std::string prefix = "." + path.filename().string() + ".";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(path.parent_path(), ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) != 0 || name.size() < 4 || name.substr(name.size() - 4) != ".tmp")
      continue;
    const auto pid = std::atol(name.c_str() + prefix.size());
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      ::unlink(e.path().c_str());
  }
}

}  // namespace

std::filesystem::path settings_path() {
  const auto config = config_dir();
  const std::filesystem::path dir = config ? *config / identity::kAppId : ".";
  return dir / "settings.json";
}

Result<Settings> read_settings_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot open " + path.string());
  // The program writes well under a kilobyte; a file far larger is damage, and parsing
  // it would hold up the start for as long as it is big.
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) > kSettingsFileLimit) return fail("too large");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return fail("cannot read " + path.string());
  return parse_settings(text.str());
}

Status write_settings_file(const std::filesystem::path& requested, const Settings& settings) {
  const std::filesystem::path folder = requested.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return os_failure(ec.value());
  }
  auto text = settings_file_text(settings);
  if (!text) return std::move(text).take_error();
  const std::filesystem::path path = replacement_target(requested);

  const std::filesystem::path temporary = temporary_beside(path);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return os_failure(errno);
  Status filled = fill_temporary(fd, *text, path);
  if (filled && ::rename(temporary.c_str(), path.c_str()) != 0) filled = os_failure(errno);
  if (!filled) {
    ::unlink(temporary.c_str());
    return filled;
  }
  sync_folder(path.parent_path());
  return {};
}

Status persist_settings(const Settings& settings) {
  return write_settings_file(settings_path(), settings);
}

Settings load_startup_settings() {
  remove_stale_temporaries(replacement_target(settings_path()));
  auto read = read_settings_file(settings_path());
  Settings settings = read ? std::move(read).value() : Settings{};
  migrate_ruler_thickness(settings, [](const Settings& s) { return persist_settings(s); });
  return settings;
}

}  // namespace tess
