#include "core/run_parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace tess {
namespace {

using namespace std::chrono_literals;

// Answers true once `count` callers have arrived, false when they don't within the time: the
// calls of one run must all be running at the same time.
class Meeting {
 public:
  explicit Meeting(unsigned count) : count_(count) {}
  bool arrive() {
    std::unique_lock lock(mutex_);
    if (++arrived_ == count_) all_.notify_all();
    return all_.wait_for(lock, 10s, [&] { return arrived_ >= count_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_;
  unsigned count_, arrived_ = 0;
};

TEST(RunParallel, EveryIndexOnceAndAllAtTheSameTime) {
  for (unsigned threads : {0u, 1u, 2u, 8u}) {
    std::vector<std::atomic<int>> calls(threads);
    Meeting meeting(threads);
    std::atomic<int> met{0};
    run_parallel(threads, [&](unsigned t) {
      ++calls[t];
      if (meeting.arrive()) ++met;
    });
    for (unsigned t = 0; t < threads; ++t) EXPECT_EQ(calls[t], 1) << threads << " threads, " << t;
    EXPECT_EQ(met, int(threads)) << threads << " threads";
  }
}

std::size_t process_threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// Back-to-back runs, as a capture and then its encoding: the second starts no thread.
TEST(RunParallel, KeepsItsThreadsForTheNextRun) {
  auto run = [] {
    Meeting meeting(4);
    run_parallel(4, [&](unsigned) { meeting.arrive(); });
  };
  run();
  std::size_t after_first = process_threads();
  for (int i = 0; i < 20; ++i) run();
  EXPECT_EQ(process_threads(), after_first);
}

// Runs inside runs and runs from several callers at once: each needs all its calls running
// together, which only works when no run waits for threads that another run holds.
TEST(RunParallel, NestedAndConcurrentRunsDoNotWaitForEachOther) {
  std::atomic<int> inner_met{0};
  auto outer = [&] {
    Meeting meeting(3);
    run_parallel(3, [&](unsigned) {
      meeting.arrive();
      Meeting inner(3);
      run_parallel(3, [&](unsigned) {
        if (inner.arrive()) ++inner_met;
      });
    });
  };
  std::thread a(outer), b(outer);
  a.join();
  b.join();
  EXPECT_EQ(inner_met, 2 * 3 * 3);
}

}  // namespace
}  // namespace tess
