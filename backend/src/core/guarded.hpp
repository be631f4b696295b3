// A value behind one mutex. A thread that unwinds while holding the lock marks it
// poisoned, and every later lock attempt is refused so that half-changed state is
// never read as if it were whole.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace tess {

template <class T>
class Guarded {
 public:
  class Lock {
   public:
    Lock(Lock&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), unwinding_(other.unwinding_) {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (!owner_) return;
      if (std::uncaught_exceptions() > unwinding_) owner_->poisoned_.store(true);
      owner_->mutex_.unlock();
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class Guarded;
    explicit Lock(Guarded* owner) : owner_(owner), unwinding_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    int unwinding_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Empty when the lock is poisoned.
  std::optional<Lock> lock() {
    mutex_.lock();
    if (poisoned_.load()) {
      mutex_.unlock();
      return std::nullopt;
    }
    return Lock(this);
  }

  // For a failure that is not an exception (and for tests).
  void poison() { poisoned_.store(true); }
  bool poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace tess
