#include "core/file_commit.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace tess {
namespace {

Error system_failure(int error) {
  return fail(std::strerror(error));
}

Status write_all(int fd, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_failure(errno);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// A hidden name in `folder` that no save name takes: the files the user sees never start
// with a dot.
std::filesystem::path hidden_name(const std::filesystem::path& folder) {
  static std::atomic<unsigned> counter{0};
  return folder / (".tessvane-" + std::to_string(::getpid()) + "-" +
                   std::to_string(counter.fetch_add(1)) + ".part");
}

// The file being written: unnamed (O_TMPFILE) where the file system allows, else under a
// hidden name that is removed again unless the file was renamed.
struct Pending {
  int fd = -1;
  std::filesystem::path hidden;  // empty for an unnamed file

  ~Pending() {
    if (fd >= 0) ::close(fd);
    if (!hidden.empty()) ::unlink(hidden.c_str());
  }
  std::string source() const {
    return hidden.empty() ? "/proc/self/fd/" + std::to_string(fd) : hidden.string();
  }
};

Status open_pending(const std::filesystem::path& folder, Pending& file) {
  file.fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (file.fd >= 0) return {};
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return system_failure(errno);
  for (int tries = 0; tries < 100; ++tries) {
    auto name = hidden_name(folder);
    file.fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file.fd >= 0) {
      file.hidden = std::move(name);
      return {};
    }
    if (errno != EEXIST) return system_failure(errno);
  }
  return system_failure(EEXIST);
}

// Links the finished file to `target` without replacing anything: false when the name is
// taken.
Result<bool> link_new(Pending& file, const std::filesystem::path& target) {
  if (::linkat(AT_FDCWD, file.source().c_str(), AT_FDCWD, target.c_str(),
               file.hidden.empty() ? AT_SYMLINK_FOLLOW : 0) == 0)
    return true;
  if (errno == EEXIST) return false;
  // File systems without hard links: a rename that refuses to replace, else a plain one.
  const bool no_links = errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS;
  if (!no_links || file.hidden.empty()) return system_failure(errno);
  if (::renameat2(AT_FDCWD, file.hidden.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    file.hidden.clear();
    return true;
  }
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) return system_failure(errno);
  std::error_code ec;
  if (std::filesystem::symlink_status(target, ec).type() != std::filesystem::file_type::not_found)
    return false;
  if (::rename(file.hidden.c_str(), target.c_str()) != 0) return system_failure(errno);
  file.hidden.clear();
  return true;
}

// Gives the finished file the name `target`, replacing a file of that name in one step.
Status replace_into(Pending& file, const std::filesystem::path& folder,
                    const std::filesystem::path& target) {
  if (file.hidden.empty()) {
    // An unnamed file is renamed over the target under a hidden name of its own first.
    for (int tries = 0; file.hidden.empty(); ++tries) {
      auto name = hidden_name(folder);
      if (::linkat(AT_FDCWD, file.source().c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        file.hidden = std::move(name);
      else if (errno != EEXIST || tries >= 100)
        return system_failure(errno);
    }
  }
  if (::rename(file.hidden.c_str(), target.c_str()) != 0) return system_failure(errno);
  file.hidden.clear();
  return {};
}

void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the name is in place either way
  ::close(fd);
}

}  // namespace

Result<std::filesystem::path> write_file_committed(
    const std::filesystem::path& folder, const std::function<Status(const ByteSink&)>& produce,
    const FileNameChoice& choose, WhenNameExists when_exists) {
  Pending file;
  if (auto s = open_pending(folder, file); !s) return std::move(s).take_error();
  const int fd = file.fd;
  Status made = produce([fd](const std::uint8_t* data, std::size_t size) -> Status {
    return write_all(fd, data, size);
  });
  if (!made) return std::move(made).take_error();
  // Whole on the disk before it has a name: after a crash the name never shows an empty file.
  if (::fsync(fd) != 0) return system_failure(errno);

  std::vector<std::filesystem::path> taken;
  for (;;) {
    auto name = choose(taken);
    if (!name) return std::move(name).take_error();
    const auto target = *name;
    if (when_exists == WhenNameExists::Replace) {
      if (auto s = replace_into(file, folder, target); !s) return std::move(s).take_error();
    } else {
      auto linked = link_new(file, target);
      if (!linked) return std::move(linked).take_error();
      if (!*linked) {
        taken.push_back(target);
        continue;
      }
    }
    sync_folder(folder);
    return target;
  }
}

}  // namespace tess
