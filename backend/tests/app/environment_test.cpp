#include "app/environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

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
      {"", {}, ":0", {}, {}, "1"},              // an empty keep still keeps
      {{}, {}, "", {}, "x11", "1"},             // an empty DISPLAY is present
      {{}, "wayland", ":0", {}, "wayland", "1"},
      {{}, {}, {}, "0", {}, "0"},               // a present value is left alone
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

}  // namespace
}  // namespace tess::app
