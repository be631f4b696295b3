#include "linux/clipboard.hpp"

#include "linux/clipboard_service.hpp"

namespace tess::clipboard {
namespace {

// Never destroyed: the request sender it holds keeps the service thread, and with it
// the copied content, alive until the process exits.
Service& process_service() {
  static Service* SENDER = new Service();
  return *SENDER;
}

}  // namespace

Status copy_text(const std::string& text) {
  return process_service().copy_text(text);
}

Status copy_image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba) {
  return process_service().copy_image(width, height, std::move(rgba));
}

Status submit(Request request) {
  return process_service().submit(std::move(request));
}

const std::optional<Sender>& sender() {
  return process_service().sender();
}

}  // namespace tess::clipboard
