/*
 * Tries one way of taking a desktop screenshot after another and crops the first that succeeds to
 * the monitor. The programs write into a fresh private directory that lives until capture returns,
 * while the portal names a file of its own. Both kinds of file go through read_screenshot, which
 * decodes, deletes and crops.
 */
#include "linux/wayland_capture.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "core/image_decode.hpp"
#include "core/utf8.hpp"
#include "linux/portal_screenshot.hpp"
#include "linux/session.hpp"
#include "linux/wayland_crop.hpp"
#include "linux/wayland_programs.hpp"

namespace tess::wayland {
namespace {

namespace fs = std::filesystem;

// A directory only this user can enter, so that nobody can plant a link where the
// screenshot program writes; removed with what is left in it.
class PrivateDir {
 public:
  static Result<PrivateDir> make(const fs::path& parent) {
    std::string templ = (parent / "capture-XXXXXX").string();
    // mkdtemp overwrites the six X in templ with the name it created, so templ is the real path
    // afterwards.
    if (!mkdtemp(templ.data())) return fail(std::strerror(errno));
    return PrivateDir(templ);
  }
  // The source is emptied so that its destructor does not remove the directory the new object now
  // owns.
  PrivateDir(PrivateDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  PrivateDir& operator=(PrivateDir&&) = delete;
  ~PrivateDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit PrivateDir(fs::path p) : path_(std::move(p)) {}
  fs::path path_;
};

bool run_if_found(const std::vector<std::string>& argv) {
  if (!linux_session::has_command(argv[0])) return false;
  // An empty status, from a failed start or a signal, does not equal 0 and so counts as failure.
  return run_program(argv) == 0;
}

bool produced(const std::vector<std::string>& argv, const fs::path& file) {
  std::error_code ec;
  return run_if_found(argv) && fs::exists(file, ec);
}

Result<RawCapture> read_screenshot(const fs::path& file,
                                   const std::optional<MonitorRect>& monitor) {
  auto picture = image::decode_file(file);
  std::error_code ignored;
  // Deleted before the decoding result is checked, so an unreadable picture does not stay behind
  // either; PrivateDir would not clean up a portal file elsewhere.
  fs::remove(file, ignored);
  if (!picture) return fail("Unreadable screenshot: " + picture.error());
  return crop_to_monitor(std::move(*picture), monitor);
}

}  // namespace

Result<RawCapture> capture(const fs::path& folder, const std::optional<MonitorRect>& monitor) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  auto dir = PrivateDir::make(folder);
  if (!dir) return std::move(dir).take_error();
  const fs::path file = dir->path() / ("desktop-" + std::to_string(getpid()) + ".png");
  const std::string file_text = lossy_utf8(file.string());

  // Success here is final: if the picture then proves unreadable, that error is returned and the
  // portal is not asked.
  if (run_if_found({"grim", "-t", "png", file.string()})) return read_screenshot(file, monitor);

  auto portal = portal_screenshot();
  if (portal) return read_screenshot(*portal, monitor);

  if (produced({"spectacle", "-b", "-n", "-f", "-o", file_text}, file) ||
      produced({"gnome-screenshot", "-f", file_text}, file))
    return read_screenshot(file, monitor);
  // The portal's error was kept while the last two programs ran.
  return std::move(portal).take_error();
}

}  // namespace tess::wayland
