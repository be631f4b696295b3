// The service behind the clipboard functions: a once-started thread that opens a
// writer and applies queued requests in order. The process uses one instance; tests
// make their own so that each starts from "not started".
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include "linux/clipboard.hpp"
#include "linux/clipboard_writer.hpp"

namespace tess::clipboard {

using Opener = std::function<Result<std::unique_ptr<Writer>>()>;

class Service {
 public:
  explicit Service(Opener open = open_writer) : open_(std::move(open)) {}
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Starts the thread on the first call and waits for its readiness report.
  const std::optional<Sender>& sender();
  Status submit(Request request);
  Status copy_text(const std::string& text);
  Status copy_image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba);

 private:
  void start();
  Opener open_;
  std::once_flag once_;
  std::optional<Sender> sender_;
};

// The body of the service thread.
void clipboard_worker(Receiver requests, std::promise<bool> ready, Opener open);

}  // namespace tess::clipboard
