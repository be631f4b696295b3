// Screen grabs through MIT-SHM into segments that stay mapped between captures, on a
// connection that stays open. On many machines the first touch of a fresh screen-sized buffer
// costs more than the grab itself, so a released segment is kept warm (in this process and in
// the server) for the next capture.
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "core/byte_buffer.hpp"
#include "core/result.hpp"
#include "linux/x11_connection.hpp"

namespace tess::x11 {

// An image as the server sent it, through a segment or in a GetImage reply.
struct ServerImage {
  ByteBuffer bytes;  // the server's Z-pixmap bytes; destroying them frees what holds them
  std::uint8_t depth = 0;
};

class ShmFrames : public std::enable_shared_from_this<ShmFrames> {
 public:
  // Released segments kept for reuse; more in use at once are made as needed.
  static constexpr std::size_t kKept = 2;

  // Takes the connection when its server offers MIT-SHM 1.2 (file descriptor passing);
  // otherwise hands it back untouched.
  static std::variant<std::shared_ptr<ShmFrames>, Connection> open(Connection connection);
  ~ShmFrames();
  ShmFrames(const ShmFrames&) = delete;
  ShmFrames& operator=(const ShmFrames&) = delete;

  Connection& connection() { return connection_; }
  bool broken() const { return xcb_connection_has_error(connection_.get()) != 0; }

  // Grabs the rectangle of `root` into a segment of at least `size` bytes. nullopt when the
  // server refuses the segment (fall back to GetImage); an error text for a failed grab.
  std::optional<Result<ServerImage>> grab(xcb_window_t root, std::int16_t x, std::int16_t y,
                                          std::uint16_t width, std::uint16_t height,
                                          std::size_t size);

  // Gives back the segments no buffer holds (in this process and in the server); the next
  // grab makes a fresh one. Answers how many went.
  std::size_t release_idle();

 private:
  struct Segment {
    int fd = -1;
    void* map = nullptr;
    std::size_t size = 0;
    std::uint32_t id = 0;
    bool busy = false;
  };

  explicit ShmFrames(Connection connection) : connection_(std::move(connection)) {}
  Segment* take(std::size_t size);  // under mutex_; nullptr when the server refuses
  void give_back(void* map);
  void destroy(Segment& s);  // under mutex_

  Connection connection_;
  std::mutex mutex_;
  std::list<Segment> segments_;
};

}  // namespace tess::x11
