/*
 * Fetches pixels from the X server over a connection of its own and turns them into RGBA,
 * optionally writing them out as a PNG. Each read connects, settles the drawable and area, asks
 * for the image and disconnects again. Failure shows as a picture without pixels, which the saving
 * function checks before it encodes.
 */
#include "harness/screen_shot.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <fstream>

#include "core/png_encode.hpp"

namespace tess::test {

Picture read_screen(const std::string& display, unsigned long window, ScreenArea area) {
  Picture out;
  xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return out;
  }
  // Window 0 means the root window of the server's first screen.
  const xcb_drawable_t drawable =
      window ? xcb_drawable_t(window) : xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  if (area.w <= 0 || area.h <= 0) {
    auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, drawable), nullptr);
    // One missing dimension replaces the whole area, including x and y. If the geometry request
    // fails, the area stays empty and no image is asked for.
    if (g) area = {0, 0, g->width, g->height};
    std::free(g);
  }
  auto* image =
      area.w > 0 && area.h > 0
          ? xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable,
                                              std::int16_t(area.x), std::int16_t(area.y),
                                              std::uint16_t(area.w), std::uint16_t(area.h), ~0u),
                                nullptr)
          : nullptr;
  // Depths 24 and 32 come as 32 bits a pixel, blue first; the fourth byte is not alpha on a
  // 24-bit drawable, and the test screens hold nothing translucent.
  const std::size_t pixels = std::size_t(area.w) * std::size_t(area.h);
  // The length check guards the four-byte reads below: at 16 bits a pixel, a 10x10 area brings 200
  // bytes, less than the 400 needed, and the picture stays empty.
  if (image && std::size_t(xcb_get_image_data_length(image)) >= pixels * 4) {
    const std::uint8_t* p = xcb_get_image_data(image);
    out.width = std::uint32_t(area.w);
    out.height = std::uint32_t(area.h);
    out.rgba.resize(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
      // Red and blue change places: the bytes 33 22 11 become 11 22 33, with alpha fixed at 255.
      out.rgba[i * 4] = p[i * 4 + 2];
      out.rgba[i * 4 + 1] = p[i * 4 + 1];
      out.rgba[i * 4 + 2] = p[i * 4];
      out.rgba[i * 4 + 3] = 255;
    }
  }
  // xcb hands replies over as malloc memory owned by the caller; free also accepts the null of a
  // failed request.
  std::free(image);
  xcb_disconnect(c);
  return out;
}

bool save_screen(const std::string& path, const std::string& display, unsigned long window) {
  const Picture shot = read_screen(display, window);
  if (shot.rgba.empty()) return false;
  auto png = encode_png(shot);
  if (!png) return false;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
  return bool(file);
}

}  // namespace tess::test
