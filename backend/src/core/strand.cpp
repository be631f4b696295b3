/*
 * post() and drain() share the queue and draining_ under one mutex. The post that finds no drain
 * running starts one, and jobs run with the mutex released, so a job may itself post.
 */
#include "core/strand.hpp"

namespace tess {

void Strand::post(const Start& start, std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (draining_) return;
    draining_ = true;
  }
  start([this] { drain(); });
}

void Strand::drain() {
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) {
        draining_ = false;
        return;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace tess
