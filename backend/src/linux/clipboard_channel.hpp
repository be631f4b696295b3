// An unbounded channel with any number of senders and one receiver. The receiver
// exposes a file descriptor that is readable while items wait, so a thread can poll it
// together with a display connection.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tess::clipboard {

template <class T>
class Channel {
  struct Shared {
    std::mutex mutex;
    std::deque<T> items;
    int senders = 0;
    bool receiver_alive = true;
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~Shared() {
      if (fd >= 0) close(fd);
    }
    void wake() {
      const std::uint64_t one = 1;
      [[maybe_unused]] auto n = write(fd, &one, sizeof one);
    }
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<Shared> s) : s_(std::move(s)) { add(1); }
    Sender(const Sender& other) : s_(other.s_) { add(1); }
    Sender(Sender&& other) noexcept : s_(std::move(other.s_)) {}
    Sender& operator=(const Sender&) = delete;
    Sender& operator=(Sender&&) = delete;
    ~Sender() { add(-1); }

    // False, with the item dropped, when the receiver is gone.
    bool send(T item) const {
      std::lock_guard lock(s_->mutex);
      if (!s_->receiver_alive) return false;
      s_->items.push_back(std::move(item));
      s_->wake();
      return true;
    }

   private:
    void add(int n) {
      if (!s_) return;
      std::lock_guard lock(s_->mutex);
      s_->senders += n;
      if (s_->senders == 0) s_->wake();
    }
    std::shared_ptr<Shared> s_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver(const Receiver&) = delete;
    ~Receiver() {
      if (!s_) return;
      std::lock_guard lock(s_->mutex);
      s_->receiver_alive = false;
      s_->items.clear();
    }

    int fd() const { return s_->fd; }

    enum class State { item, empty, closed };
    // Takes the oldest item; `closed` once every sender is gone and nothing waits.
    State try_recv(std::optional<T>& out) {
      std::lock_guard lock(s_->mutex);
      if (s_->items.empty()) {
        std::uint64_t count;
        [[maybe_unused]] auto n = read(s_->fd, &count, sizeof count);
        return s_->senders == 0 ? State::closed : State::empty;
      }
      out.emplace(std::move(s_->items.front()));
      s_->items.pop_front();
      return State::item;
    }

   private:
    std::shared_ptr<Shared> s_;
  };

  static std::pair<Sender, Receiver> make() {
    auto s = std::make_shared<Shared>();
    return {Sender(s), Receiver(s)};
  }
};

}  // namespace tess::clipboard
