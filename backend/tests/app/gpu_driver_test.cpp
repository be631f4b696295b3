// Which processes load the GPU driver. The program's windows are drawn with cairo and it shows
// no GL buffer (the DMA-BUF renderer is off), so the driver, Mesa's here with its LLVM, belongs
// in the web process alone: a second copy in the program costs some 17 MB at every start.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "app/command_hook_client.hpp"
#include "app/process_stats.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"

namespace tess::test {
namespace {

using Env = std::map<std::string, std::optional<std::string>>;

// Libraries of the GL stack that only a driver's set-up maps.
const char* const kDriverParts[] = {"libEGL_mesa", "libGLX_mesa", "_dri.so", "libLLVM"};

// The path of the first file the process maps whose path holds `part`, or "".
std::string mapped_path(pid_t pid, const std::string& part) {
  std::istringstream maps(read_file("/proc/" + std::to_string(pid) + "/maps"));
  for (std::string line; std::getline(maps, line);) {
    const auto path = line.find('/');
    if (path != std::string::npos && line.find(part, path) != std::string::npos)
      return line.substr(path);
  }
  return {};
}

std::string mapped_driver_part(pid_t pid) {
  for (const char* part : kDriverParts)
    if (!mapped_path(pid, part).empty()) return part;
  return {};
}

// Starts the program with the user's environment `env`; the EGL vendor library its web process
// loaded, once it has loaded one, checking that the program itself loaded no part of the driver.
std::string web_vendor_of_a_start(Program& p, const Env& env) {
  auto app = p.start({"--minimized"}, env);
  if (!wait_until([] { return hook_ready(); }, 30s)) {
    ADD_FAILURE() << "the program never served its hook\n" << app->err();
    return {};
  }
  std::string vendor;
  const bool loaded = wait_until(
      [&] {
        const pid_t web = web_process_of(app->pid());
        return web && !(vendor = mapped_path(web, "libEGL_mesa")).empty();
      },
      30s);
  EXPECT_TRUE(loaded) << "the web process has no GPU driver";
  EXPECT_EQ(mapped_driver_part(app->pid()), "") << "the program loaded the GPU driver";
  return vendor;
}

TEST(GpuDriver, OnlyTheWebProcessLoadsIt) {
  std::string system_vendor;
  {
    SCOPED_TRACE("the user's environment without GL variables");
    Program p;
    system_vendor = web_vendor_of_a_start(
        p, {{"GDK_GL", std::nullopt}, {"__EGL_VENDOR_LIBRARY_FILENAMES", std::nullopt}});
  }
  ASSERT_FALSE(system_vendor.empty());

  // The web process must draw with the vendor the user named, not with the default one: here
  // a copy of the same library, told apart by its path.
  SCOPED_TRACE("the user's own GL variables");
  Program p;
  const std::string dir = p.home() + "/egl";
  std::filesystem::create_directories(dir);
  const std::string copy = dir + "/libEGL_mesa.so.0";
  std::filesystem::copy_file(system_vendor, copy);
  write_file(dir + "/vendor.json",
             R"({"file_format_version": "1.0.0", "ICD": {"library_path": ")" + copy + "\"}}");
  EXPECT_EQ(web_vendor_of_a_start(
                p, {{"GDK_GL", "gles"}, {"__EGL_VENDOR_LIBRARY_FILENAMES", dir + "/vendor.json"}}),
            copy);
}

}  // namespace
}  // namespace tess::test
