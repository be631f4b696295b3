/*
 * Captures images into shared memory segments that are reused between captures. grab takes an idle
 * segment or creates one, has the server write into it and lends the mapping out as a buffer. When
 * that buffer is dropped, give_back marks the segment idle and destroys idle ones beyond kKept.
 * The segment list is shared between threads and guarded by mutex_.
 */
#include "linux/x11_shm_frames.hpp"

#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>

#include <cstdlib>

namespace tess::x11 {
namespace {

// Rounds up to whole pages: 5000 becomes 8192.
std::size_t page_rounded(std::size_t n) {
  const std::size_t page = 4096;
  return (n + page - 1) / page * page;
}

}  // namespace

// Passing descriptors needs extension version 1.2 or later. Otherwise the connection itself is
// handed back, still open, for the caller to use another way.
std::variant<std::shared_ptr<ShmFrames>, Connection> ShmFrames::open(Connection connection) {
  xcb_connection_t* c = connection.get();
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
  if (!ext || !ext->present) return connection;
  auto* version = xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
  const bool fds = version && (version->major_version > 1 ||
                               (version->major_version == 1 && version->minor_version >= 2));
  std::free(version);
  if (!fds) return connection;
  return std::shared_ptr<ShmFrames>(new ShmFrames(std::move(connection)));
}

ShmFrames::~ShmFrames() {
  // Every buffer holds this object, so none is in use any more.
  for (auto& s : segments_) destroy(s);
}

// Call with mutex_ held. Picks the smallest idle segment that fits, which leaves larger ones for
// larger captures; null means that none could be created.
ShmFrames::Segment* ShmFrames::take(std::size_t size) {
  Segment* best = nullptr;
  for (auto& s : segments_)
    if (!s.busy && s.size >= size && (!best || s.size < best->size)) best = &s;
  if (best) {
    best->busy = true;
    return best;
  }
  Segment s;
  s.size = page_rounded(size);
  s.fd = memfd_create("tessvane-frame", MFD_CLOEXEC);
  if (s.fd < 0) return nullptr;
  if (ftruncate(s.fd, static_cast<off_t>(s.size)) != 0) {
    close(s.fd);
    return nullptr;
  }
  // MAP_POPULATE maps the pages in now instead of at first touch during a capture.
  s.map = mmap(nullptr, s.size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, s.fd, 0);
  if (s.map == MAP_FAILED) {
    close(s.fd);
    return nullptr;
  }
  xcb_connection_t* c = connection_.get();
  s.id = xcb_generate_id(c);
  // The request takes its own descriptor and closes it once sent.
  const int sent = dup(s.fd);
  xcb_generic_error_t* error =
      sent < 0 ? nullptr : xcb_request_check(c, xcb_shm_attach_fd_checked(c, s.id, sent, 0));
  if (sent < 0 || error) {
    std::free(error);
    munmap(s.map, s.size);
    close(s.fd);
    return nullptr;
  }
  s.busy = true;
  segments_.push_back(s);
  // grab reads through this pointer after releasing mutex_, so the list must keep its elements in
  // place.
  return &segments_.back();
}

// Leaves the entry in the list; the caller erases it.
void ShmFrames::destroy(Segment& s) {
  if (!broken()) xcb_shm_detach(connection_.get(), s.id);
  xcb_flush(connection_.get());
  munmap(s.map, s.size);
  close(s.fd);
}

void ShmFrames::give_back(void* map) {
  std::lock_guard lock(mutex_);
  std::size_t idle = 0;
  for (auto& s : segments_)
    if (s.map == map) s.busy = false;
  for (auto it = segments_.begin(); it != segments_.end();) {
    // Idle segments are counted from the front, so the earliest kKept survive.
    if (!it->busy && ++idle > kKept) {
      destroy(*it);
      it = segments_.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t ShmFrames::release_idle() {
  std::lock_guard lock(mutex_);
  std::size_t released = 0;
  for (auto it = segments_.begin(); it != segments_.end();) {
    if (it->busy) {
      ++it;
      continue;
    }
    destroy(*it);
    it = segments_.erase(it);
    ++released;
  }
  return released;
}

// An empty optional means that no segment was available, while a Result holds the image or the
// failure of the request.
std::optional<Result<ServerImage>> ShmFrames::grab(xcb_window_t root, std::int16_t x,
                                                   std::int16_t y, std::uint16_t width,
                                                   std::uint16_t height, std::size_t size) {
  Segment* s;
  {
    std::lock_guard lock(mutex_);
    s = take(size);
  }
  if (!s) return std::nullopt;
  // From here on the segment goes back whatever happens.
  ByteBuffer bytes = ByteBuffer::lend(
      s->map, 0, s->size, [self = shared_from_this(), map = s->map] { self->give_back(map); });
  xcb_connection_t* c = connection_.get();
  xcb_generic_error_t* error = nullptr;
  auto* reply = xcb_shm_get_image_reply(
      c, xcb_shm_get_image(c, root, x, y, width, height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, s->id, 0),
      &error);
  if (!reply) {
    Error e = fail(error ? describe_error(*error)
                         : describe_connection_error(xcb_connection_has_error(c)));
    std::free(error);
    return Result<ServerImage>(std::move(e));
  }
  ServerImage out;
  out.depth = reply->depth;
  const std::size_t length = reply->size;
  std::free(reply);
  // The server reports the length, so it is checked before the buffer is cut to it; a reused
  // segment may be larger than the image.
  if (length > bytes.size()) return Result<ServerImage>(fail("the image is larger than asked for"));
  bytes.keep_first(length);
  out.bytes = std::move(bytes);
  return Result<ServerImage>(std::move(out));
}

}  // namespace tess::x11
