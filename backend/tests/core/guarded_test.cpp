/*
 * Checks that a guarded value is reachable through its lock, and that an exception leaving the
 * lock's scope poisons it for later callers.
 */
#include "core/guarded.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace tess {
namespace {

TEST(Guarded, LockGivesTheValue) {
  Guarded<int> g(41);
  {
    auto l = g.lock();
    ASSERT_TRUE(l);
    **l += 1;
  }
  EXPECT_EQ(**g.lock(), 42);
}

TEST(Guarded, ThrowingWhileHoldingPoisons) {
  Guarded<int> g(1);
  std::thread t([&] {
    try {
      // The lock lives inside the try block, so unwinding destroys it while the exception is in
      // flight, which marks the value poisoned.
      auto l = g.lock();
      **l = 2;
      throw std::runtime_error("half done");
    } catch (...) {
    }
  });
  t.join();
  EXPECT_TRUE(g.poisoned());
  EXPECT_FALSE(g.lock().has_value());
}

TEST(Guarded, ExceptionCaughtInsideDoesNotPoison) {
  Guarded<int> g(1);
  {
    auto l = g.lock();
    try {
      throw std::runtime_error("handled");
    } catch (...) {
    }
  }
  EXPECT_FALSE(g.poisoned());
  EXPECT_TRUE(g.lock().has_value());
}

}  // namespace
}  // namespace tess
