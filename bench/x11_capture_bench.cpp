// X11 capture of a whole Xvfb screen against a bare GetImage of the same area, in the
// same run: once on a connection kept open, once on a fresh connection each time (the
// capture opens its own connection per call).
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
//         -DTESSVANE_TESTS=ON -DTESSVANE_BENCH=ON
//   cmake --build build-bench --target x11_capture_bench
//   build-bench/bench/x11_capture_bench [benchmark flags]
// The fair pair is the fresh-connection GetImage against the capture: both connect, ask for
// the same whole-screen area and free one reply-sized block per iteration (the capture hands
// its reply over as the pixels). Times are wall times, since the wait for the server is most
// of either side.
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "harness/harness.hpp"
#include "linux/x11_capture.hpp"
#include "linux/x11_test_screen.hpp"

namespace {

struct Screen {
  int width, height;
  std::string display;
};

void get_image(benchmark::State& state, xcb_connection_t* c, const Screen& s) {
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  auto* r = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, s.width, s.height, ~0u),
      nullptr);
  if (!r) state.SkipWithError("GetImage failed");
  benchmark::DoNotOptimize(r);
  std::free(r);
}

void bare_kept_open(benchmark::State& state, Screen s) {
  setenv("DISPLAY", s.display.c_str(), 1);
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  for (auto _ : state) get_image(state, c, s);
  xcb_disconnect(c);
}

void bare_fresh_connection(benchmark::State& state, Screen s) {
  setenv("DISPLAY", s.display.c_str(), 1);
  for (auto _ : state) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    get_image(state, c, s);
    xcb_disconnect(c);
  }
}

void capture(benchmark::State& state, Screen s) {
  setenv("DISPLAY", s.display.c_str(), 1);
  for (auto _ : state) {
    auto shot = tess::x11::capture();
    if (!shot.ok() || shot->width != static_cast<std::uint32_t>(s.width) ||
        shot->height != static_cast<std::uint32_t>(s.height))
      state.SkipWithError("capture failed");
    benchmark::DoNotOptimize(shot);
  }
}

std::string label(const char* name, const std::string& size) {
  std::string out = name;
  out.append(size);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<std::unique_ptr<tess::test::XServer>> servers;
  std::vector<std::unique_ptr<tess::test::TestScreen>> pictures;
  for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    servers.push_back(std::make_unique<tess::test::XServer>(w, h));
    pictures.push_back(std::make_unique<tess::test::TestScreen>());
    pictures.back()->show_pattern();
    Screen s{w, h, servers.back()->display()};
    std::string size = "/";
    size.append(std::to_string(w)).append("x").append(std::to_string(h));
    for (auto [name, fn] : {std::pair{"bare_GetImage_kept_open", &bare_kept_open},
                            std::pair{"bare_GetImage_fresh_connection", &bare_fresh_connection},
                            std::pair{"x11_capture", &capture}})
      benchmark::RegisterBenchmark(label(name, size).c_str(), fn, s)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->MinTime(2.0);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
