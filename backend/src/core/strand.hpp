// Jobs that must take effect in the order they were asked for (hide, then show again), run
// on threads that may block, one at a time.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace tess {

class Strand {
 public:
  // `start` runs a function on some thread; the strand hands it one drain at a time.
  using Start = std::function<void(std::function<void()>)>;

  // Queues `job` behind every job posted before it. When no drain is running, one is started
  // with `start`; it runs queued jobs until none is left.
  void post(const Start& start, std::function<void()> job);

 private:
  void drain();

  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  bool draining_ = false;
};

}  // namespace tess
