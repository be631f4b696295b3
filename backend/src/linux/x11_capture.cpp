#include "linux/x11_capture.hpp"

#include <xcb/randr.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "linux/x11_connection.hpp"
#include "linux/x11_monitor.hpp"
#include "linux/x11_pixels.hpp"
#include "linux/x11_shm_frames.hpp"

namespace tess::x11 {
namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> reply(T* p) {
  return Reply<T>(p, &std::free);
}

// The pointer and the RandR monitors, asked for together: each wait for the server costs a
// scheduling round on a busy machine, so requests go out before any reply is awaited.
struct Desktop {
  std::int32_t px = 0, py = 0;   // (0, 0) when the query fails
  std::vector<Region> monitors;  // empty when RandR is missing or refuses
};

Desktop pointer_and_monitors(xcb_connection_t* c, xcb_window_t root) {
  xcb_prefetch_extension_data(c, &xcb_randr_id);
  auto pointer_cookie = xcb_query_pointer(c, root);
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
  const bool randr = ext && ext->present;
  xcb_randr_query_version_cookie_t version_cookie{};
  xcb_randr_get_monitors_cookie_t monitors_cookie{};
  if (randr) {
    // The server answers RandR 1.5 requests only to a client that named its version.
    version_cookie = xcb_randr_query_version(c, 1, 5);
    monitors_cookie = xcb_randr_get_monitors(c, root, 1);
  }
  Desktop out;
  xcb_generic_error_t* error = nullptr;
  if (auto r = reply(xcb_query_pointer_reply(c, pointer_cookie, &error))) {
    out.px = r->root_x;
    out.py = r->root_y;
  }
  std::free(error);
  if (!randr) return out;
  error = nullptr;
  std::free(xcb_randr_query_version_reply(c, version_cookie, &error));
  std::free(error);
  error = nullptr;
  auto r = reply(xcb_randr_get_monitors_reply(c, monitors_cookie, &error));
  std::free(error);
  if (!r) return out;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
       xcb_randr_monitor_info_next(&it))
    out.monitors.push_back({it.data->x, it.data->y, it.data->width, it.data->height});
  return out;
}

// Bits a pixel and scanline pad of the server's pixmap format for `depth`; 0, 0 if unlisted.
std::pair<std::uint32_t, std::uint32_t> pixmap_format(const xcb_setup_t* setup,
                                                      std::uint8_t depth) {
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
    if (it.data->depth == depth) return {it.data->bits_per_pixel, it.data->scanline_pad};
  return {0, 0};
}

// The connection (with its kept segments) that later captures reuse; empty until the first
// capture, and again when the server lacks MIT-SHM 1.2 or the connection broke.
std::mutex& grab_mutex() {
  static std::mutex m;
  return m;
}

struct Kept {
  std::shared_ptr<ShmFrames> frames;
  std::string display;  // the DISPLAY it was opened for
};

Kept& kept() {
  static auto* k = new Kept();  // buffers may outlive the exit of statics
  return *k;
}

// The reply of a GetImage, seen as its pixel bytes.
Result<ServerImage> get_image(xcb_connection_t* c, xcb_window_t root, const Region& region) {
  xcb_generic_error_t* error = nullptr;
  auto image = reply(xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(region.x),
                    static_cast<std::int16_t>(region.y), static_cast<std::uint16_t>(region.width),
                    static_cast<std::uint16_t>(region.height), ~0u),
      &error));
  if (!image) {
    std::string why =
        error ? describe_error(*error) : describe_connection_error(xcb_connection_has_error(c));
    std::free(error);
    return fail(why);
  }
  ServerImage out;
  out.depth = image->depth;
  const std::size_t length = xcb_get_image_data_length(image.get());
  const std::size_t offset =
      xcb_get_image_data(image.get()) - reinterpret_cast<std::uint8_t*>(image.get());
  out.bytes = ByteBuffer::adopt(image.release(), offset, length);
  return out;
}

Result<RawCapture> capture_on(Kept& keep, const std::string& display) {
  std::shared_ptr<ShmFrames>& frames = keep.frames;
  std::optional<Connection> own;
  if (!frames) {
    keep.display = display;
    auto connection = Connection::open();
    if (!connection) return fail("No X11 display: " + connection.error());
    auto opened = ShmFrames::open(std::move(*connection));
    if (auto* shm = std::get_if<std::shared_ptr<ShmFrames>>(&opened))
      frames = std::move(*shm);
    else
      own.emplace(std::move(std::get<Connection>(opened)));
  }
  Connection& connection = frames ? frames->connection() : *own;
  xcb_connection_t* c = connection.get();
  const xcb_setup_t* setup = xcb_get_setup(c);
  const xcb_screen_t* screen = connection.screen();

  const Desktop desktop = pointer_and_monitors(c, screen->root);
  Region region = monitor_for_pointer(desktop.monitors, desktop.px, desktop.py)
                      .value_or(Region{0, 0, screen->width_in_pixels, screen->height_in_pixels});
  if (region.width == 0 || region.height == 0) return fail("The display has invalid dimensions");

  // Room for the widest pixmap format the server may answer with (4 bytes a pixel, padded).
  const std::size_t room = std::size_t{region.width + 16} * region.height * 4;
  std::optional<Result<ServerImage>> grabbed;
  if (frames)
    grabbed = frames->grab(
        screen->root, static_cast<std::int16_t>(region.x), static_cast<std::int16_t>(region.y),
        static_cast<std::uint16_t>(region.width), static_cast<std::uint16_t>(region.height), room);
  if (!grabbed) grabbed = get_image(c, screen->root, region);
  if (!*grabbed) return fail("Screen capture failed: " + grabbed->error());
  ServerImage& image = **grabbed;

  const std::size_t length = image.bytes.size();
  auto [bits, pad] = pixmap_format(setup, image.depth);
  auto pixels = pixel_layout(length, region.width, region.height, bits, pad);
  if (!pixels) return std::move(pixels).take_error();
  pixels->msb_first = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  pixels->shifts = channel_shifts(setup, connection.screen_number());

  RawCapture out;
  const std::size_t rgba_size = std::size_t{region.width} * region.height * 4;
  if (converts_in_place(*pixels)) {
    // The grabbed bytes are already in memory; a second screen-sized buffer would cost
    // more in first touches than the conversion.
    to_rgba_in_place({image.bytes.data(), length}, region.width, region.height, *pixels);
    image.bytes.keep_first(rgba_size);
    out.pixels = std::move(image.bytes);
  } else {
    out.pixels = to_rgba({image.bytes.data(), length}, region.width, region.height, *pixels);
  }
  out.width = region.width;
  out.height = region.height;
  out.x = region.x;
  out.y = region.y;
  return out;
}

}  // namespace

Result<RawCapture> capture() {
  std::lock_guard serial(grab_mutex());
  Kept& keep = kept();
  const char* name = std::getenv("DISPLAY");
  const std::string display = name ? name : "";
  if (keep.frames && (keep.frames->broken() || keep.display != display)) keep.frames.reset();
  const bool reused = keep.frames != nullptr;
  auto shot = capture_on(keep, display);
  // The kept connection may have died since the last capture (a restarted server).
  if (!shot && reused && keep.frames && keep.frames->broken()) {
    keep.frames.reset();
    shot = capture_on(keep, display);
  }
  return shot;
}

void release_kept_memory() {
  std::lock_guard serial(grab_mutex());
  if (auto& frames = kept().frames) frames->release_idle();
}

}  // namespace tess::x11
