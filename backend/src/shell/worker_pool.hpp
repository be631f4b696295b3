// Blocking work off the UI thread: every task gets a thread, none waits behind another.
#pragma once

#include <functional>

typedef struct _GThreadPool GThreadPool;

namespace tess::shell {

class WorkerPool {
 public:
  WorkerPool();
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void spawn(std::function<void()> task);

 private:
  GThreadPool* pool_ = nullptr;
};

}  // namespace tess::shell
