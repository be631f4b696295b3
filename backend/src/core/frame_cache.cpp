/*
 * Stores frozen screens and previews as files in the frames folder of a cache, and removes them
 * again. Both writers get a fresh path from one helper, which also creates the folder, and then
 * hand their bytes to the file writers. Both removers go by folder and file name alone, so they
 * keep no list of what was written and also find frames of earlier processes.
 */
#include "core/frame_cache.hpp"

#include <unistd.h>

#include "core/bmp_encode.hpp"
#include "core/cache_paths.hpp"
#include "core/file_write.hpp"
#include "core/png_fast.hpp"

namespace tess {
namespace {

// The process id and the time in nanoseconds in the name keep frames of different processes and
// moments apart. Only the folder is created here, not the file.
Result<std::filesystem::path> new_frame_path(const std::filesystem::path& cache,
                                             std::string_view word, std::string_view extension) {
  std::filesystem::path folder = frames_dir(cache);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // 777 before the umask
  if (ec) return fail(ec.message());
  auto nanos = nanos_since_epoch(std::chrono::system_clock::now());
  return folder / cache_file_name(word, static_cast<long>(::getpid()), nanos, extension);
}

}  // namespace

Result<std::filesystem::path> cache_frozen_screen(const std::filesystem::path& cache,
                                                  const std::uint8_t* rgba, std::size_t length,
                                                  std::uint32_t width, std::uint32_t height) {
  // The header and the buffer length are checked before a path is asked for, so a refused picture
  // creates neither folder nor file.
  auto head = bmp::header(width, height, bmp::Layout::Frozen);
  if (!head) return std::move(head).take_error();
  // Widened before multiplying: in 32 bits 65536 x 65536 would wrap to 0.
  if (std::uint64_t{width} * height * 4 != length)
    return fail("The image buffer does not match its size");
  auto path = new_frame_path(cache, "capture", "bmp");
  if (!path) return path;
  // The pixels go out straight from the capture's buffer: no screen-sized copy.
  auto written = write_whole_file(path->string(), {{head->data(), head->size()}, {rgba, length}});
  if (!written) return std::move(written).take_error();
  return path;
}

Result<std::filesystem::path> cache_preview_png(const std::filesystem::path& cache,
                                                const Picture& picture) {
  auto path = new_frame_path(cache, "preview", "png");
  if (!path) return path;
  // Strips go to the file as they are done: no file-sized buffer.
  auto written = write_file_streamed(path->string(), [&](const ByteSink& sink) {
    return png::encode_fast_to(picture.rgba.data(), picture.rgba.size(), picture.width,
                               picture.height, sink);
  });
  if (!written) return std::move(written).take_error();
  return path;
}

std::size_t remove_cached_frames(const std::filesystem::path& cache) {
  std::error_code ec;
  std::size_t removed = 0;
  // If the folder cannot be opened, `ec` is set and the loop is skipped, which answers 0.
  std::filesystem::directory_iterator it(frames_dir(cache), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || !is_cached_frame_name(it->path().filename().string()))
      continue;
    // Each removal has its own error code, so one file that cannot be removed does not end the
    // walk.
    std::error_code rm_ec;
    if (std::filesystem::remove(it->path(), rm_ec)) ++removed;
  }
  return removed;
}

void remove_replaced_frame(const std::filesystem::path& cache, const std::filesystem::path& old) {
  // The folders are compared as path text, without asking the disk, so another spelling of the
  // same folder does not match and the file stays.
  if (old.parent_path() != frames_dir(cache) || !is_cached_frame_name(old.filename().string()))
    return;
  std::error_code ec;
  std::filesystem::remove(old, ec);
}

}  // namespace tess
