#include "shell/worker_pool.hpp"

#include <glib.h>

#include <cstdio>
#include <thread>

namespace tess::shell {
namespace {

void run_task(gpointer data, gpointer) {
  auto* task = static_cast<std::function<void()>*>(data);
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
  GError* error = nullptr;
  if (!pool_ || !g_thread_pool_push(pool_, owned, &error)) {
    // No pool thread: a plain thread keeps the promise that the task runs without waiting.
    if (error) g_error_free(error);
    std::thread([owned] { run_task(owned, nullptr); }).detach();
  }
}

}  // namespace tess::shell
