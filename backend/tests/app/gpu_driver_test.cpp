// Which processes load the GPU driver. The program's windows are drawn with cairo and it shows
// no GL buffer (the DMA-BUF renderer is off), so the driver, Mesa's here with its LLVM, belongs
// in the web process alone: a second copy in the program costs some 17 MB at every start.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "app/command_hook_client.hpp"
#include "app/process_stats.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"

namespace tess::test {
namespace {

// Libraries of the GL stack that only a driver's set-up maps.
const char* const kDriverParts[] = {"libEGL_mesa", "libGLX_mesa", "_dri.so", "libLLVM"};

std::string mapped_driver_part(pid_t pid) {
  const std::string maps = read_file("/proc/" + std::to_string(pid) + "/maps");
  for (const char* part : kDriverParts)
    if (maps.find(part) != std::string::npos) return part;
  return {};
}

TEST(GpuDriver, OnlyTheWebProcessLoadsIt) {
  struct Case {
    const char* what;
    std::map<std::string, std::optional<std::string>> env;
  };
  const Case cases[] = {
      {"the user's environment without GL variables",
       {{"GDK_GL", std::nullopt}, {"__EGL_VENDOR_LIBRARY_FILENAMES", std::nullopt}}},
      // The web process must draw with the vendor the user named.
      {"the user's own GL variables",
       {{"GDK_GL", "gles"},
        {"__EGL_VENDOR_LIBRARY_FILENAMES", "/usr/share/glvnd/egl_vendor.d/50_mesa.json"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Program p;
    auto app = p.start({"--minimized"}, c.env);
    ASSERT_TRUE(wait_until([] { return hook_ready(); }, 30s)) << app->err();
    pid_t web = 0;
    EXPECT_TRUE(wait_until(
        [&] { return (web = web_process_of(app->pid())) && !mapped_driver_part(web).empty(); },
        30s))
        << "the web process has no GPU driver";
    EXPECT_EQ(mapped_driver_part(app->pid()), "") << "the program loaded the GPU driver";
  }
}

}  // namespace
}  // namespace tess::test
