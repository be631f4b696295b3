#include "core/strand.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tess {
namespace {

// Each start gets a thread of its own, as the program's pool gives one to every task, so
// drains could overlap if the strand let them.
class Threads {
 public:
  ~Threads() {
    for (;;) {
      std::vector<std::thread> now;
      {
        std::lock_guard lock(mutex_);
        if (threads_.empty()) return;
        now.swap(threads_);
      }
      for (auto& t : now) t.join();
    }
  }
  Strand::Start start() {
    return [this](std::function<void()> f) {
      std::lock_guard lock(mutex_);
      threads_.emplace_back(std::move(f));
    };
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

TEST(Strand, JobsRunOneAtATimeInTheOrderPosted) {
  std::vector<int> ran;
  std::atomic<int> running{0}, most{0};
  {
    Strand strand;
    Threads threads;
    for (int i = 0; i < 2000; ++i)
      strand.post(threads.start(), [&, i] {
        int now = ++running;
        if (now > most) most = now;
        ran.push_back(i);
        if (i % 50 == 0) std::this_thread::yield();
        --running;
      });
  }
  EXPECT_EQ(most.load(), 1);
  ASSERT_EQ(ran.size(), 2000u);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(ran[i], i);
}

TEST(Strand, AJobPostedByAJobRunsAfterTheJobsAlreadyWaiting) {
  // Drains are started by hand here, after both first jobs are queued.
  std::vector<std::function<void()>> started;
  const Strand::Start start = [&](std::function<void()> f) { started.push_back(std::move(f)); };
  Strand strand;
  std::vector<int> ran;
  strand.post(start, [&] {
    strand.post(start, [&] { ran.push_back(3); });
    ran.push_back(1);
  });
  strand.post(start, [&] { ran.push_back(2); });
  ASSERT_EQ(started.size(), 1u);
  started[0]();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(started.size(), 1u);  // one drain ran all three
}

TEST(Strand, AJobPostedAfterTheQueueRanDryStartsAgain) {
  Strand strand;
  Threads threads;
  std::mutex m;
  std::condition_variable cv;
  int done = 0;
  for (int round = 0; round < 3; ++round) {
    strand.post(threads.start(), [&] {
      std::lock_guard lock(m);
      ++done;
      cv.notify_all();
    });
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done == round + 1; }));
  }
}

}  // namespace
}  // namespace tess
