// The clipboard service: one thread, started on the first copy, owns the clipboard for
// the rest of the run so that copied content stays pasteable after the command that
// made it has answered. Every function here is safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "linux/clipboard_channel.hpp"

namespace tess::clipboard {

struct Request {
  struct Text {
    std::string text;
  };
  struct Image {
    std::vector<std::uint8_t> pixels;  // RGBA, rows top to bottom, no gaps
    std::size_t width = 0;
    std::size_t height = 0;
  };
  std::variant<Text, Image> job;
};

using Sender = Channel<Request>::Sender;
using Receiver = Channel<Request>::Receiver;

// Queues the text; success says only that it was queued.
Status copy_text(const std::string& text);
// Refuses a buffer that is not width x height x 4 bytes; otherwise queues it. Pass the
// pixels with std::move when the caller no longer needs them: a 4K copy is 33 MB.
Status copy_image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba);
Status submit(Request request);
// The process-wide request sender; absent when the clipboard could not be opened. The
// first call starts the service and waits until it has opened the clipboard.
const std::optional<Sender>& sender();

}  // namespace tess::clipboard
