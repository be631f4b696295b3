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

// With the DMA-BUF renderer off the program draws with cairo alone: GTK and WebKit must not
// load the GPU driver in it (the web process gets the user's values back).
TEST(Environment, GlIsHiddenFromTheProgramWhileTheDmabufRendererIsOff) {
  struct GlCase {
    opt dmabuf, gdk_gl;
    opt want_gdk_gl, want_vendors;
  };
  const GlCase cases[] = {
      {{}, {}, "disable", "/dev/null"},
      {"1", "gles", "disable", "/dev/null"},
      {"", {}, "disable", "/dev/null"},  // WebKit reads an empty value as off too
      {"0", "gles", "gles", {}},         // the renderer on shows GL buffers here
  };
  for (const auto& c : cases) {
    test::ScopedEnv a("WEBKIT_DISABLE_DMABUF_RENDERER", c.dmabuf), b("GDK_GL", c.gdk_gl),
        v("__EGL_VENDOR_LIBRARY_FILENAMES", std::nullopt);
    prepare_environment();
    EXPECT_EQ(env("GDK_GL"), c.want_gdk_gl) << c.dmabuf.value_or("(none)");
    EXPECT_EQ(env("__EGL_VENDOR_LIBRARY_FILENAMES"), c.want_vendors) << c.dmabuf.value_or("(none)");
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
