// Writes the packaging icons (32 to 512 pixels) from the window icon, each pixel enlarged to a
// square block so that the edges stay hard. Run by hand after the window icon changes:
//   write_icons backend/icons
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/window_icon.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
    return 2;
  }
  const tess::Picture icon = tess::window_icon();
  for (std::uint32_t size : {32u, 64u, 128u, 256u, 512u}) {
    std::uint32_t scale = size / icon.width;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
    for (std::uint32_t y = 0; y < size; ++y) {
      for (std::uint32_t x = 0; x < size; ++x) {
        const std::uint8_t* from = &icon.rgba[((y / scale) * icon.width + x / scale) * 4];
        std::memcpy(&rgba[(static_cast<std::size_t>(y) * size + x) * 4], from, 4);
      }
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = size;
    image.height = size;
    image.format = PNG_FORMAT_RGBA;
    std::string path =
        std::string(argv[1]) + "/" + std::to_string(size) + "x" + std::to_string(size) + ".png";
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), image.message);
      return 1;
    }
  }
  return 0;
}
