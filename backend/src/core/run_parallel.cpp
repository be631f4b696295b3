#include "core/run_parallel.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tess {
namespace {

// A task's work, and what tells its caller that the work is done: the thread counts itself
// idle again in between, so that a caller's next run finds it free.
struct Task {
  std::function<void()> work, done;
};

class Workers {
 public:
  void submit(Task task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // Every waiting task needs an idle thread of its own: a task may wait for other work.
    if (idle_ < tasks_.size()) {
      ++idle_;
      std::thread([this] { loop(); }).detach();
    }
    wake_.notify_one();
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return !tasks_.empty(); });
      Task task = std::move(tasks_.front());
      tasks_.pop_front();
      --idle_;
      lock.unlock();
      task.work();
      lock.lock();
      ++idle_;
      lock.unlock();
      task.done();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  std::size_t idle_ = 0;  // threads started and not running a task
};

Workers& workers() {
  static auto* w = new Workers;  // never destroyed: its threads live until the process ends
  return *w;
}

}  // namespace

void run_parallel(unsigned threads, const std::function<void(unsigned)>& work) {
  std::mutex mutex;
  std::condition_variable done;
  unsigned running = threads > 1 ? threads - 1 : 0;
  for (unsigned t = 1; t < threads; ++t)
    workers().submit({[&work, t] { work(t); },
                      [&] {
                        std::lock_guard lock(mutex);
                        if (--running == 0) done.notify_all();
                      }});
  if (threads > 0) work(0);
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return running == 0; });
}

}  // namespace tess
