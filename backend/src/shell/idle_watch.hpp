// When the program has shown nothing for a while: the moment to give back memory that only
// speeds up the next window.
#pragma once

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace tess::shell::detail {

// UI thread only. Counts the watched windows on screen (by label); once none has been shown
// for the quiet period, runs the handler once, until one shows and hides again.
class IdleWatch {
 public:
  IdleWatch() = default;
  ~IdleWatch();
  IdleWatch(const IdleWatch&) = delete;
  IdleWatch& operator=(const IdleWatch&) = delete;

  void configure(std::chrono::milliseconds quiet, std::set<std::string, std::less<>> labels,
                 std::function<void()> handler);
  void window_shown(std::string_view label);
  void window_hidden(std::string_view label);

 private:
  static int fire(void* self);
  void restart();
  void stop_timer();

  std::chrono::milliseconds quiet_{0};
  std::set<std::string, std::less<>> labels_;
  std::function<void()> handler_;
  int shown_ = 0;
  unsigned timer_ = 0;
};

}  // namespace tess::shell::detail
