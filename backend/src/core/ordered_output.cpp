/*
 * Runs numbered jobs on several threads and passes their results to one sink in index order. Each
 * worker claims the next index, fills a buffer from a process-wide pool and parks the result in
 * its slot; the worker that fills the slot next in line writes it and the ready ones behind it.
 * The slots and progress counts are shared under one mutex, which is released while a job or the
 * sink runs. finish() answers the outcome once the workers are done.
 */
#include "core/ordered_output.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/run_parallel.hpp"

namespace tess {
namespace {

struct Buffer {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t capacity = 0;
};

// Buffers of earlier runs. Their pages have been touched already, which on some machines
// makes them many times cheaper to fill than fresh ones.
class BufferPool {
 public:
  // Buffers found too small are freed on the way, so the pool adapts when a later run needs larger
  // ones.
  Buffer take(std::size_t size) {
    {
      std::lock_guard lock(mutex_);
      while (!free_.empty()) {
        Buffer b = std::move(free_.back());
        free_.pop_back();
        if (b.capacity >= size) return b;
      }
    }
    // Left uninitialised: only what a job writes is touched.
    return Buffer{std::unique_ptr<std::uint8_t[]>(new std::uint8_t[size]), size};
  }
  void give(Buffer b) {
    // Slots already drained have given their buffer away, so finish() passes empty ones here.
    if (!b.data) return;
    std::lock_guard lock(mutex_);
    if (free_.size() < keep()) free_.push_back(std::move(b));
  }

 private:
  static std::size_t keep() { return 2 * std::size_t{usable_processors()} + 2; }
  std::mutex mutex_;
  std::vector<Buffer> free_;
};

BufferPool& pool() {
  static auto* p = new BufferPool;  // never destroyed: workers of a late run may still use it
  return *p;
}

struct Output {
  Buffer buffer;
  std::size_t size = 0;
  bool ready = false;
};

class Run {
 public:
  Run(std::size_t count, unsigned threads, std::size_t buffer_size, const OrderedJob& job,
      const ByteSink& sink)
      : count_(count),
        threads_(threads),
        buffer_size_(buffer_size),
        job_(job),
        sink_(sink),
        outputs_(count) {}

  void work() {
    Buffer buffer = pool().take(buffer_size_);
    for (;;) {
      {
        // Outputs that wait for an earlier one hold buffers: bound them.
        std::unique_lock lock(mutex_);
        // Waiting before an index is claimed avoids a deadlock: while outputs wait, the one next
        // in line belongs to a worker already past this point, which can finish and drain.
        wake_.wait(lock, [&] { return failed_ || waiting_ < threads_; });
        if (failed_) break;
      }
      std::size_t i = next_.fetch_add(1);
      if (i >= count_) break;
      auto made = job_(i, buffer.data.get());
      std::unique_lock lock(mutex_);
      if (!made) {
        stop(made.error());
        break;
      }
      outputs_[i] = Output{std::move(buffer), *made, true};
      ++waiting_;
      // Whoever completes the output next in line writes it and every ready one behind it.
      if (i == written_) drain(lock);
      lock.unlock();
      buffer = pool().take(buffer_size_);
    }
    pool().give(std::move(buffer));
  }

  // Takes no lock, so every work() must have returned. Slots left unwritten after an error still
  // hold buffers, which go back to the pool here.
  Status finish() {
    for (auto& o : outputs_) pool().give(std::move(o.buffer));
    if (failed_) return fail(error_);
    return {};
  }

 private:
  void drain(std::unique_lock<std::mutex>& lock) {
    while (!failed_ && written_ < count_ && outputs_[written_].ready) {
      Output& o = outputs_[written_];
      // One worker drains at a time: written_ moves on only after the sink returns, so no other
      // worker's index can match it meanwhile. The slot reference stays valid unlocked because
      // outputs_ is never resized.
      lock.unlock();
      Status s = sink_(o.buffer.data.get(), o.size);
      Buffer done = std::move(o.buffer);
      pool().give(std::move(done));
      lock.lock();
      if (!s) stop(s.error());
      --waiting_;
      ++written_;
      wake_.notify_all();
    }
  }

  void stop(const std::string& text) {
    // Later errors are dropped; the wake-up lets workers held at the limit see failed_ and leave.
    if (!failed_) error_ = text;
    failed_ = true;
    wake_.notify_all();
  }

  const std::size_t count_;
  const unsigned threads_;
  const std::size_t buffer_size_;
  const OrderedJob& job_;
  const ByteSink& sink_;
  std::atomic<std::size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Output> outputs_;
  std::size_t written_ = 0;
  std::size_t waiting_ = 0;
  bool failed_ = false;
  std::string error_;
};

}  // namespace

unsigned usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

Status run_ordered(std::size_t count, unsigned threads, std::size_t buffer_size,
                   const OrderedJob& job, const ByteSink& sink) {
  if (count == 0) return {};
  threads = static_cast<unsigned>(std::clamp<std::size_t>(threads, 1, count));
  Run run(count, threads, buffer_size, job, sink);
  run_parallel(threads, [&run](unsigned) { run.work(); });
  return run.finish();
}

}  // namespace tess
