#include "app/environment.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <thread>

#include "harness/harness.hpp"

namespace tess::app {
namespace {

using opt = std::optional<std::string>;

opt env(const char* name) {
  const char* v = std::getenv(name);
  return v ? opt(v) : std::nullopt;
}

struct Case {
  opt keep, backend, display, dmabuf;
  opt want_backend, want_dmabuf;
};

TEST(Environment, BackendAndDmabuf) {
  const Case cases[] = {
      {{}, {}, ":0", {}, "x11", "1"},
      {"", {}, ":0", {}, {}, "1"},   // an empty keep still keeps
      {{}, {}, "", {}, "x11", "1"},  // an empty DISPLAY is present
      {{}, "wayland", ":0", {}, "wayland", "1"},
      {{}, {}, {}, "0", {}, "0"},  // a present value is left alone
      {{}, {}, {}, "", {}, ""},
  };
  for (const auto& c : cases) {
    test::ScopedEnv a("TESSVANE_KEEP_BACKEND", c.keep), b("GDK_BACKEND", c.backend),
        d("DISPLAY", c.display), e("WEBKIT_DISABLE_DMABUF_RENDERER", c.dmabuf);
    prepare_environment();
    EXPECT_EQ(env("GDK_BACKEND"), c.want_backend);
    EXPECT_EQ(env("WEBKIT_DISABLE_DMABUF_RENDERER"), c.want_dmabuf);
  }
}

TEST(Environment, WebProcessHeap) {
  struct HeapCase {
    opt malloc, tunables;
    opt want_malloc, want_tunables;
  };
  const HeapCase cases[] = {
      {{}, {}, "1", "glibc.malloc.hugetlb=1"},
      {"0", "glibc.malloc.check=3", "0", "glibc.malloc.check=3:glibc.malloc.hugetlb=1"},
      {{}, "", "1", "glibc.malloc.hugetlb=1"},
      {{}, "glibc.malloc.hugetlb=0", "1", "glibc.malloc.hugetlb=0"},  // the user's choice stays
  };
  for (const auto& c : cases) {
    test::ScopedEnv a("Malloc", c.malloc), b("GLIBC_TUNABLES", c.tunables);
    prepare_environment();
    EXPECT_EQ(env("Malloc"), c.want_malloc);
    EXPECT_EQ(env("GLIBC_TUNABLES"), c.want_tunables);
  }
}

// A screen's buffer freed, then another asked for on a new thread (as the worker pool does):
// both must be mappings of their own, which glibc's raised threshold would put in an arena.
TEST(Environment, ScreenSizedBlocksAreReturnedWhenFreed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator replaces glibc's";
#else
  return_large_blocks_when_freed();
  constexpr std::size_t screen = 1920 * 1080 * 4;
  static_assert(screen >= kOwnMappingBytes);
  auto mapped_while_held = [] {
    void* volatile block = std::malloc(screen);
    const std::size_t mapped = mallinfo2().hblkhd;
    std::free(block);
    return mapped >= screen;
  };
  EXPECT_TRUE(mapped_while_held());
  bool second = false;
  std::thread([&] { second = mapped_while_held(); }).join();
  EXPECT_TRUE(second);
  // Nothing screen-sized stays behind in the arenas either.
  EXPECT_LT(mallinfo2().fordblks, screen);
#endif
}

}  // namespace
}  // namespace tess::app
