// A square on the root window whose colour changes every 4 ms, each colour its own, and a
// probe that logs every change of what the screen shows at the square. A window over the
// square hides the painting; a colour seen then names the moment its picture was taken, and
// any other colour is something the window painted itself.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tess::test {

// The n-th colour (n < 16384): the green channel marks the square's colours.
inline std::uint32_t square_colour(std::uint32_t n) {
  return (0x80u | ((n >> 7) & 0x7f)) << 16 | 0x3cu << 8 | ((n & 0x7f) << 1 | 1);
}

inline std::optional<std::uint32_t> square_number(std::uint32_t rgb) {
  const std::uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
  if (!(r & 0x80) || g != 0x3c || !(b & 1)) return std::nullopt;
  return (r & 0x7f) << 7 | b >> 1;
}

inline std::string rgb_text(std::uint32_t rgb) {
  char s[8];
  std::snprintf(s, sizeof s, "#%06X", rgb & 0xffffff);
  return s;
}

struct Seen {
  double ms = 0;  // since the watch started
  std::uint32_t rgb = 0;
};

class ChangingSquare {
 public:
  using Clock = std::chrono::steady_clock;

  ChangingSquare(int x, int y, int size) : x_(x), y_(y), size_(size) {
    paint_ = xcb_connect(nullptr, nullptr);
    probe_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(paint_) || xcb_connection_has_error(probe_))
      throw std::runtime_error("no X server for the square");
    root_ = xcb_setup_roots_iterator(xcb_get_setup(paint_)).data->root;
    gc_ = xcb_generate_id(paint_);
    xcb_create_gc(paint_, gc_, root_, 0, nullptr);
    painter_ = std::thread([this] { paint(); });
    prober_ = std::thread([this] { probe(); });
  }
  ~ChangingSquare() {
    stop();
    xcb_disconnect(paint_);
    xcb_disconnect(probe_);
  }
  ChangingSquare(const ChangingSquare&) = delete;
  ChangingSquare& operator=(const ChangingSquare&) = delete;

  double now_ms() const {
    return std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
  }
  // Every change the probe read, the first read included.
  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::uint64_t reads() const { return reads_.load(); }
  // When colour n went to the server (ms since the watch started); 0 for a colour not yet sent.
  double painted_at(std::uint32_t n) const {
    std::lock_guard lock(mutex_);
    return n < painted_ms_.size() ? painted_ms_[n] : 0;
  }
  std::uint32_t painted() const { return painted_.load(); }
  // The colour the probe read last (0 before its first read).
  std::uint32_t latest() const {
    std::lock_guard lock(mutex_);
    return seen_.empty() ? 0 : seen_.back().rgb;
  }
  // The longest time between two reads of the probe and when it began (ms since the start).
  std::pair<double, double> longest_gap() const {
    std::lock_guard lock(mutex_);
    return {gap_from_, gap_};
  }
  void stop() {
    running_ = false;
    if (painter_.joinable()) painter_.join();
    if (prober_.joinable()) prober_.join();
  }

 private:
  void paint() {
    const auto step = std::chrono::milliseconds(4);
    for (std::uint32_t n = 1; running_ && n < 16384; ++n) {
      const std::uint32_t colour = square_colour(n);
      xcb_change_gc(paint_, gc_, XCB_GC_FOREGROUND, &colour);
      const xcb_rectangle_t r{static_cast<int16_t>(x_), static_cast<int16_t>(y_),
                              static_cast<uint16_t>(size_), static_cast<uint16_t>(size_)};
      xcb_poly_fill_rectangle(paint_, root_, gc_, 1, &r);
      xcb_flush(paint_);
      {
        std::lock_guard lock(mutex_);
        painted_ms_.resize(n + 1);
        painted_ms_[n] = now_ms();
      }
      painted_ = n;
      std::this_thread::sleep_until(start_ + step * n);
    }
  }
  void probe() {
    const int cx = x_ + size_ / 2, cy = y_ + size_ / 2;
    std::uint32_t last = 0xffffffff;
    double previous = now_ms();
    while (running_) {
      auto* reply = xcb_get_image_reply(
          probe_,
          xcb_get_image(probe_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(cx),
                        static_cast<int16_t>(cy), 1, 1, ~0u),
          nullptr);
      if (!reply) continue;
      const std::uint8_t* p = xcb_get_image_data(reply);
      const std::uint32_t rgb = std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
      const double at = now_ms();
      free(reply);
      ++reads_;
      std::lock_guard lock(mutex_);
      if (at - previous > gap_) {
        gap_ = at - previous;
        gap_from_ = previous;
      }
      previous = at;
      if (rgb != last) {
        seen_.push_back({at, rgb});
        last = rgb;
      }
    }
  }

  const int x_, y_, size_;
  const Clock::time_point start_ = Clock::now();
  xcb_connection_t* paint_ = nullptr;
  xcb_connection_t* probe_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_gcontext_t gc_ = 0;
  std::atomic<bool> running_{true};
  std::atomic<std::uint64_t> reads_{0};
  std::atomic<std::uint32_t> painted_{0};
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
  std::vector<double> painted_ms_;
  double gap_ = 0, gap_from_ = 0;
  std::thread painter_, prober_;
};

// What the square's place showed from a trigger on: the live square (each colour newer than
// all before it), then the pictures shown instead of it. The last of those is the steady one.
struct FirstPictures {
  std::vector<Seen> after_live;   // from the first colour that is not a newer live one
  std::uint32_t newest_live = 0;  // the number of the last live colour seen
};

// `held` is a colour the screen went on showing to the last read while the square was painted
// on: a window's picture, also where the probe missed that colour on the live square.
inline FirstPictures first_pictures(const std::vector<Seen>& seen, double trigger_ms,
                                    std::optional<std::uint32_t> held = std::nullopt) {
  FirstPictures out;
  for (const auto& s : seen) {
    if (s.ms < trigger_ms) {
      // The first read may still show a square of an earlier watch.
      if (auto n = square_number(s.rgb)) out.newest_live = *n;
      continue;
    }
    const bool last_held = held && &s == &seen.back() && s.rgb == *held;
    if (out.after_live.empty() && !last_held)
      if (auto n = square_number(s.rgb); n && *n > out.newest_live) {
        out.newest_live = *n;
        continue;
      }
    out.after_live.push_back(s);
  }
  return out;
}

// A name for what a picture was: the live or frozen square, or a colour of the window's own.
inline std::string picture_name(std::uint32_t rgb, std::uint32_t frozen) {
  if (rgb == frozen) return "frozen";
  if (square_number(rgb)) return "live " + rgb_text(rgb);
  if (rgb == 0xf6f5f4) return "grey #F6F5F4";
  if (rgb == 0x17181a) return "loading #17181A";
  return "other " + rgb_text(rgb);
}

}  // namespace tess::test
