// What the clipboard service thread needs from a desktop's clipboard: the content is
// served by this process for as long as the writer lives, so the writer is driven by
// the thread's poll loop instead of a loop of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/picture.hpp"
#include "core/result.hpp"

namespace tess::clipboard {

class Writer {
 public:
  virtual ~Writer() = default;

  // Both return once the content is offered; pastes are answered later from the loop.
  virtual Status set_text(const std::string& text) = 0;
  virtual Status set_image(Picture picture) = 0;

  // Handles what is already queued and answers the descriptor to wait on (-1 when the
  // connection is gone) and the longest wait in milliseconds (-1 for none).
  virtual int prepare_poll(int& timeout_ms) = 0;
  // Reads and handles what arrived; `readable` tells whether the descriptor woke us.
  virtual void after_poll(bool readable) = 0;
};

// On a Wayland session the Wayland data-control writer when its compositor offers
// data-control, otherwise the X11 writer (XWayland); on an X11 session the X11 writer
// alone. The error describes why none could be opened.
Result<std::unique_ptr<Writer>> open_writer();

// Bounds on the pastes served at once: one that takes nothing for `stall` is given up,
// and a paste beyond `in_flight` running ones is answered with nothing.
struct PasteLimits {
  std::chrono::milliseconds stall = std::chrono::seconds(10);
  std::size_t in_flight = 8;
};

Result<std::unique_ptr<Writer>> open_wayland_writer(PasteLimits limits = {});
Result<std::unique_ptr<Writer>> open_x11_writer();

}  // namespace tess::clipboard
