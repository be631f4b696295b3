#include "shell/worker_pool.hpp"

#include <glib.h>

#include <cstdio>
#include <thread>

// GLib's pool hands tasks over under locks that the race detector cannot see; say so.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#else
inline void __tsan_acquire(void*) {}
inline void __tsan_release(void*) {}
#endif

namespace tess::shell {
namespace {

void run_task(gpointer data, gpointer) {
  auto* task = static_cast<std::function<void()>*>(data);
  __tsan_acquire(task);
  (*task)();
  delete task;
}

}  // namespace

WorkerPool::WorkerPool() {
  // Unlimited threads, not exclusive: a long task never holds up the next one.
  pool_ = g_thread_pool_new(run_task, nullptr, -1, FALSE, nullptr);
}

WorkerPool::~WorkerPool() {
  // Tasks still running keep their thread; the process is ending anyway.
  if (pool_) g_thread_pool_free(pool_, FALSE, FALSE);
}

void WorkerPool::spawn(std::function<void()> task) {
  auto* owned = new std::function<void()>(std::move(task));
  __tsan_release(owned);
  GError* error = nullptr;
  if (!pool_ || !g_thread_pool_push(pool_, owned, &error)) {
    // No pool thread: a plain thread keeps the promise that the task runs without waiting.
    if (error) g_error_free(error);
    std::thread([owned] { run_task(owned, nullptr); }).detach();
  }
}

}  // namespace tess::shell
