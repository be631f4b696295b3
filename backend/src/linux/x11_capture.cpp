#include "linux/x11_capture.hpp"

#include <xcb/randr.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "linux/x11_connection.hpp"
#include "linux/x11_monitor.hpp"
#include "linux/x11_pixels.hpp"

namespace tess::x11 {
namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> reply(T* p) {
  return Reply<T>(p, &std::free);
}

std::pair<std::int32_t, std::int32_t> pointer(xcb_connection_t* c, xcb_window_t root) {
  xcb_generic_error_t* error = nullptr;
  auto r = reply(xcb_query_pointer_reply(c, xcb_query_pointer(c, root), &error));
  std::free(error);
  if (!r) return {0, 0};
  return {r->root_x, r->root_y};
}

// Empty when RandR is missing or refuses; the caller then takes the whole screen.
std::vector<Region> monitors(xcb_connection_t* c, xcb_window_t root) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
  if (!ext || !ext->present) return {};
  xcb_generic_error_t* error = nullptr;
  // The server answers RandR 1.5 requests only to a client that named its version.
  std::free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), &error));
  std::free(error);
  error = nullptr;
  auto r = reply(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), &error));
  std::free(error);
  std::vector<Region> out;
  if (!r) return out;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
       xcb_randr_monitor_info_next(&it))
    out.push_back({it.data->x, it.data->y, it.data->width, it.data->height});
  return out;
}

// Bits a pixel and scanline pad of the server's pixmap format for `depth`; 0, 0 if unlisted.
std::pair<std::uint32_t, std::uint32_t> pixmap_format(const xcb_setup_t* setup,
                                                      std::uint8_t depth) {
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
    if (it.data->depth == depth) return {it.data->bits_per_pixel, it.data->scanline_pad};
  return {0, 0};
}

}  // namespace

Result<RawCapture> capture() {
  auto connection = Connection::open();
  if (!connection) return fail("No X11 display: " + connection.error());
  xcb_connection_t* c = connection->get();
  const xcb_setup_t* setup = xcb_get_setup(c);
  const xcb_screen_t* screen = connection->screen();

  auto [px, py] = pointer(c, screen->root);
  auto found = monitors(c, screen->root);
  Region region = monitor_for_pointer(found, px, py)
                      .value_or(Region{0, 0, screen->width_in_pixels, screen->height_in_pixels});
  if (region.width == 0 || region.height == 0) return fail("The display has invalid dimensions");

  xcb_generic_error_t* error = nullptr;
  auto image = reply(xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<std::int16_t>(region.x),
                    static_cast<std::int16_t>(region.y), static_cast<std::uint16_t>(region.width),
                    static_cast<std::uint16_t>(region.height), ~0u),
      &error));
  if (!image) {
    std::string why =
        error ? describe_error(*error) : describe_connection_error(xcb_connection_has_error(c));
    std::free(error);
    return fail("Screen capture failed: " + why);
  }
  std::size_t length = xcb_get_image_data_length(image.get());
  auto [bits, pad] = pixmap_format(setup, image->depth);
  auto layout = pixel_layout(length, region.width, region.height, bits, pad);
  if (!layout) return std::move(layout).take_error();
  layout->msb_first = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  layout->shifts = channel_shifts(setup, connection->screen_number());

  RawCapture out;
  out.pixels =
      to_rgba({xcb_get_image_data(image.get()), length}, region.width, region.height, *layout);
  out.width = region.width;
  out.height = region.height;
  out.x = region.x;
  out.y = region.y;
  return out;
}

}  // namespace tess::x11
