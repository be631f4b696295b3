/*
 * Runs the clipboard on one detached thread that other threads feed through a channel. Service
 * starts it once, waits for its promise to say whether a writer could be opened, and keeps the
 * sender only on success, so a failed start stays failed. The thread empties the queue first, then
 * polls the channel and the writer's descriptor together to serve pastes. A request that fails
 * there goes to stderr, as its caller already has an answer.
 */
#include "linux/clipboard_service.hpp"

#include <poll.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace tess::clipboard {
namespace {

void report(const std::string& description) {
  std::fprintf(stderr, "Tessvane clipboard: %s\n", description.c_str());
}

Status apply(Writer& writer, Request::Text& text) {
  return writer.set_text(text.text);
}

Status apply(Writer& writer, Request::Image& image) {
  if (image.width > UINT32_MAX || image.height > UINT32_MAX)
    return fail("The image is too large for the clipboard");
  return writer.set_image(Picture{std::move(image.pixels), static_cast<std::uint32_t>(image.width),
                                  static_cast<std::uint32_t>(image.height)});
}

}  // namespace

void clipboard_worker(Receiver requests, std::promise<bool> ready, Opener open) {
  auto opened = open();
  if (!opened) {
    report(opened.error());
    ready.set_value(false);
    return;
  }
  std::unique_ptr<Writer> writer = std::move(opened).value();
  ready.set_value(true);

  for (;;) {
    std::optional<Request> request;
    const auto state = requests.try_recv(request);
    if (state == Receiver::State::closed) return;  // the writer closes with its object
    if (state == Receiver::State::item) {
      Status done = std::visit([&](auto& job) { return apply(*writer, job); }, request->job);
      if (!done) report(done.error());
      // Polls only after try_recv found the queue empty and reset the eventfd, so that a later
      // send wakes the poll.
      continue;
    }
    int timeout = -1;
    // poll skips a negative descriptor: with the writer's connection gone (-1), the thread still
    // wakes for requests.
    pollfd fds[2] = {{requests.fd(), POLLIN, 0}, {writer->prepare_poll(timeout), POLLIN, 0}};
    const int n = poll(fds, 2, timeout);
    if (n < 0 && errno != EINTR) {
      report("waiting for clipboard events failed");
      return;
    }
    // Called after a timeout or interruption too, because the writer may have to end a read that
    // prepare_poll began.
    writer->after_poll(n > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)));
  }
}

void Service::start() {
  auto [tx, rx] = Channel<Request>::make();
  std::promise<bool> ready;
  std::future<bool> answer = ready.get_future();
  try {
    std::thread(clipboard_worker, std::move(rx), std::move(ready), open_).detach();
  } catch (const std::system_error&) {
    return;  // no thread: the clipboard counts as unavailable for the run
  }
  bool ok = false;
  try {
    ok = answer.get();
  } catch (const std::future_error&) {
    ok = false;  // the thread ended without a report
  }
  if (ok) sender_.emplace(std::move(tx));
}

const std::optional<Sender>& Service::sender() {
  std::call_once(once_, [this] { start(); });
  return sender_;
}

Status Service::submit(Request request) {
  auto& tx = sender();
  if (!tx) return fail("The clipboard is not available on this system");
  if (!tx->send(std::move(request))) return fail("The clipboard worker stopped");
  return {};
}

Status Service::copy_text(const std::string& text) {
  return submit(Request{Request::Text{text}});
}

Status Service::copy_image(std::uint32_t width, std::uint32_t height,
                           std::vector<std::uint8_t> rgba) {
  if (rgba.size() != std::uint64_t{width} * height * 4)
    return fail("The image buffer has an invalid size");
  return submit(Request{Request::Image{std::move(rgba), width, height}});
}

}  // namespace tess::clipboard
