// The command-line peer of the screenshot programs in the benchmark:
//   tess-shot shot OUT [png|webp|bmp]   capture the root window, encode, write
//   tess-shot program-shot OUT          the same through the program's own X11 capture
//   tess-shot paint IN.png              show a PNG as the root window's background
//   tess-shot make noise|desktop W H OUT.png|OUT.bmp
//   tess-shot save IN.bmp|IN.png OUT.png   what saving the preview as PNG writes, as it writes it
//   tess-shot webp IN.png OUT.webp [PRESET]  lossless WebP of a PNG, like `cwebp -lossless`
#include <png.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/encode.hpp"
#include "core/file_write.hpp"
#include "core/image_decode.hpp"
#include "core/png_fast.hpp"
#include "core/run_parallel.hpp"
#include "core/webp_encode.hpp"
#include "linux/x11_capture.hpp"
#include "screens.hpp"

namespace {

using namespace tess;

int die(const std::string& text) {
  std::fprintf(stderr, "tess-shot: %s\n", text.c_str());
  return 1;
}

struct Display {
  xcb_connection_t* c = nullptr;
  xcb_screen_t* screen = nullptr;
  Display() {
    int n = 0;
    c = xcb_connect(nullptr, &n);
    if (xcb_connection_has_error(c)) return;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (; n > 0; --n) xcb_screen_next(&it);
    screen = it.data;
  }
  ~Display() { xcb_disconnect(c); }
  // Only the common 24-bit TrueColor layout: 32 bits a pixel, B, G, R, X in memory.
  bool plain_layout() const {
    if (xcb_get_setup(c)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    auto f = xcb_setup_pixmap_formats_iterator(xcb_get_setup(c));
    for (; f.rem; xcb_format_next(&f))
      if (f.data->depth == screen->root_depth) return f.data->bits_per_pixel == 32;
    return false;
  }
};

// TESS_SHOT_TIMES=1 prints the time of each step to stderr.
struct Phases {
  bool on = std::getenv("TESS_SHOT_TIMES") != nullptr;
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  void mark(const char* what) {
    auto now = std::chrono::steady_clock::now();
    if (on)
      std::fprintf(stderr, "%s %.2f ms\n", what,
                   std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  }
};

// B, G, R, X to R, G, B, A. Whole words, so that the compiler can vectorise: X, R, G, B from
// the top byte down, read little-endian, becomes 255, B, G, R.
void bgrx_to_rgba(const std::uint8_t* in, std::uint8_t* out, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; i += 4) {
    std::uint32_t v;
    std::memcpy(&v, in + i, 4);
    v = 0xff000000u | (v & 0xff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16);
    std::memcpy(out + i, &v, 4);
  }
}

// A shared-memory segment (MIT-SHM) that the server writes images into.
class Segment {
 public:
  bool open(Display& d, std::size_t size) {
    int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* addr = shmat(id, nullptr, 0);
    seg_ = xcb_generate_id(d.c);
    auto attach = xcb_shm_attach_checked(d.c, seg_, std::uint32_t(id), 0);
    shmctl(id, IPC_RMID, nullptr);  // goes away with the last detach
    if (addr == reinterpret_cast<void*>(-1)) return false;
    addr_ = static_cast<std::uint8_t*>(addr);
    if (auto* e = xcb_request_check(d.c, attach)) {
      std::free(e);
      return false;
    }
    c_ = d.c;
    return true;
  }
  ~Segment() {
    if (c_) xcb_shm_detach(c_, seg_);
    if (addr_) shmdt(addr_);
  }
  xcb_shm_seg_t id() const { return seg_; }
  const std::uint8_t* data() const { return addr_; }

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_shm_seg_t seg_ = 0;
  std::uint8_t* addr_ = nullptr;
};

// The screen as R, G, B, A into `out` (w * h * 4 bytes). What costs on a VM is the first
// write to each fresh page: the server's into a fresh segment (about 30 ms for a whole 1080p
// screen, where a repeated GetImage into the same segment takes under 1 ms) and ours into
// `out`. So the screen comes in small bands, each thread with a segment of its own that it
// fills again and again, converting every band into `out` in parallel with the others.
bool grab_screen(Display& d, std::uint32_t w, std::uint32_t h, std::uint8_t* out) {
  std::size_t row = std::size_t{w} * 4;
  auto version = xcb_shm_query_version_reply(d.c, xcb_shm_query_version(d.c), nullptr);
  bool shm = version != nullptr;
  std::free(version);
  if (shm) {
    constexpr std::size_t kBandBytes = 256 * 1024;
    std::uint32_t band = std::uint32_t(std::clamp<std::size_t>(kBandBytes / row, 1, h));
    std::uint32_t bands = (h + band - 1) / band;
    unsigned threads = std::min(usable_processors(), bands);
    std::vector<Segment> segs(threads);
    bool opened = true;
    for (auto& seg : segs) opened = opened && seg.open(d, band * row);
    if (opened) {
      std::atomic<std::uint32_t> next{0};
      std::atomic<bool> ok{true};
      auto work = [&](unsigned t) {
        for (std::uint32_t k; ok && (k = next.fetch_add(1)) < bands;) {
          std::uint32_t y = k * band, rows = std::min(band, h - y);
          auto cookie = xcb_shm_get_image(d.c, d.screen->root, 0, std::int16_t(y), std::uint16_t(w),
                                          std::uint16_t(rows), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                          segs[t].id(), 0);
          auto* reply = xcb_shm_get_image_reply(d.c, cookie, nullptr);  // libxcb is thread-safe
          if (!reply) ok = false;
          std::free(reply);
          if (ok) bgrx_to_rgba(segs[t].data(), out + y * row, rows * row);
        }
      };
      // The encoder runs on the same kept threads afterwards.
      run_parallel(threads, work);
      if (ok) return true;
    }
  }
  // Without the extension: one plain GetImage through the socket.
  auto cookie = xcb_get_image(d.c, XCB_IMAGE_FORMAT_Z_PIXMAP, d.screen->root, 0, 0,
                              std::uint16_t(w), std::uint16_t(h), ~0u);
  std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
      xcb_get_image_reply(d.c, cookie, nullptr), &std::free);
  if (!reply || std::size_t(xcb_get_image_data_length(reply.get())) < row * h) return false;
  bgrx_to_rgba(xcb_get_image_data(reply.get()), out, row * h);
  return true;
}

int shot(const std::string& out, const std::string& format_name) {
  Phases phases;
  auto format = image_format_from_name(format_name);
  if (!format) return die("unknown format " + format_name);
  Display d;
  if (!d.screen || !d.plain_layout()) return die("no usable X display");
  std::uint32_t w = d.screen->width_in_pixels, h = d.screen->height_in_pixels;
  std::size_t size = std::size_t{w} * h * 4;
  // Left uninitialised: the capture writes every byte.
  std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[size]);
  std::uint8_t* px = pixels.get();
  if (!grab_screen(d, w, h, px)) return die("GetImage failed");
  phases.mark("capture");
  Status written;
  if (*format == ImageFormat::Png) {
    // Encoding and writing overlap: strips reach the file as they are done.
    written = write_file_streamed(
        out, [&](const ByteSink& sink) { return png::encode_fast_to(px, size, w, h, sink); });
    phases.mark("encode+write");
  } else {
    auto bytes = encode(*format, Picture{{px, px + size}, w, h});
    if (!bytes) return die(bytes.error());
    phases.mark("encode");
    written = write_whole_file(out, *bytes);
  }
  phases.mark("write");
  return written ? 0 : die(written.error());
}

// What "full" does: the program's X11 capture, then the preview PNG streamed to its file.
int program_shot(const std::string& out) {
  Phases phases;
  auto capture = x11::capture();
  if (!capture) return die(capture.error());
  phases.mark("capture");
  auto written = write_file_streamed(out, [&](const ByteSink& sink) {
    return png::encode_fast_to(capture->pixels.data(), capture->pixels.size(), capture->width,
                               capture->height, sink);
  });
  phases.mark("encode+write");
  return written ? 0 : die(written.error());
}

Result<Picture> read_png(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return fail(image.message);
  image.format = PNG_FORMAT_RGBA;
  Picture p{std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image)), image.width, image.height};
  if (!png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr))
    return fail(image.message);
  return p;
}

int paint(const std::string& in) {
  auto p = read_png(in);
  if (!p) return die(p.error());
  Display d;
  if (!d.screen || !d.plain_layout()) return die("no usable X display");
  xcb_pixmap_t pixmap = xcb_generate_id(d.c);
  xcb_create_pixmap(d.c, d.screen->root_depth, pixmap, d.screen->root, std::uint16_t(p->width),
                    std::uint16_t(p->height));
  xcb_gcontext_t gc = xcb_generate_id(d.c);
  xcb_create_gc(d.c, gc, pixmap, 0, nullptr);
  std::vector<std::uint8_t> bgrx(p->rgba.size());
  for (std::size_t i = 0; i < bgrx.size(); i += 4) {
    bgrx[i] = p->rgba[i + 2];
    bgrx[i + 1] = p->rgba[i + 1];
    bgrx[i + 2] = p->rgba[i];
    bgrx[i + 3] = 0;
  }
  std::size_t row = std::size_t{p->width} * 4;
  std::size_t max_bytes = std::size_t{xcb_get_maximum_request_length(d.c)} * 4 - 64;
  std::size_t rows = std::max<std::size_t>(1, max_bytes / row);
  for (std::size_t y = 0; y < p->height; y += rows) {
    std::size_t n = std::min<std::size_t>(rows, p->height - y);
    xcb_put_image(d.c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, std::uint16_t(p->width),
                  std::uint16_t(n), 0, std::int16_t(y), 0, d.screen->root_depth,
                  std::uint32_t(n * row), bgrx.data() + y * row);
  }
  xcb_change_window_attributes(d.c, d.screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
  xcb_clear_area(d.c, 0, d.screen->root, 0, 0, 0, 0);
  xcb_free_pixmap(d.c, pixmap);  // the root keeps its background
  xcb_free_gc(d.c, gc);
  auto sync = xcb_get_input_focus_reply(d.c, xcb_get_input_focus(d.c), nullptr);
  std::free(sync);
  return 0;
}

int make(const std::string& kind, std::uint32_t w, std::uint32_t h, const std::string& out) {
  Picture p = kind == "noise" ? bench::noise_screen(w, h) : bench::desktop_screen(w, h);
  bool bmp = out.size() > 4 && out.compare(out.size() - 4, 4, ".bmp") == 0;
  auto bytes = bmp ? encode(ImageFormat::Bmp, p) : png::encode_fast(p);
  if (!bytes) return die(bytes.error());
  auto written = write_whole_file(out, *bytes);
  return written ? 0 : die(written.error());
}

// The save command's encoder and file commit (a temporary name, then the rename).
int save(const std::string& in, const std::string& out) {
  Phases phases;
  auto p = image::decode_file(in);
  if (!p) return die(p.error());
  phases.mark("read");
  auto written = encode_to_file(ImageFormat::Png, *p, out, PngEffort::Small);
  phases.mark("encode+write");
  return written ? 0 : die(written.error());
}

int webp_of(const std::string& in, const std::string& out, int preset) {
  auto p = read_png(in);
  if (!p) return die(p.error());
  // As the save command writes it: streamed from the RGBA picture to the file.
  auto written = write_file_streamed(out, [&](const ByteSink& sink) {
    return webp::encode_lossless_to(p->rgba.data(), p->rgba.size(), p->width, p->height, sink,
                                    webp::Options{preset, true});
  });
  return written ? 0 : die(written.error());
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "shot" && argc >= 3) return shot(argv[2], argc > 3 ? argv[3] : "png");
  if (cmd == "program-shot" && argc == 3) return program_shot(argv[2]);
  if (cmd == "paint" && argc == 3) return paint(argv[2]);
  if (cmd == "make" && argc == 6)
    return make(argv[2], std::uint32_t(std::atoi(argv[3])), std::uint32_t(std::atoi(argv[4])),
                argv[5]);
  if (cmd == "save" && argc == 4) return save(argv[2], argv[3]);
  if (cmd == "webp" && (argc == 4 || argc == 5))
    return webp_of(argv[2], argv[3],
                   argc == 5 ? std::atoi(argv[4]) : webp::default_options().preset);
  return die(
      "usage: shot OUT [png|webp|bmp] | paint IN.png | make KIND W H OUT.png|OUT.bmp | "
      "save IN OUT.png | webp IN OUT");
}
