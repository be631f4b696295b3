// Process-wide objects keyed by their type; any thread may fetch a shared reference.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace tess::shell {

class StateRegistry {
 public:
  // Registers `value` under T. A second registration of the same type is refused (false).
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return objects_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // Null when T was never registered.
  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(std::type_index(typeid(T)));
    return it == objects_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace tess::shell
