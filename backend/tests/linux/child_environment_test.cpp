// The programs this layer starts get the environment as the user started the program, not
// the variables the program set for itself and its web views.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "harness/harness.hpp"
#include "linux/child_process.hpp"
#include "linux/gnome_shortcuts.hpp"
#include "linux/launcher.hpp"
#include "linux/sound.hpp"
#include "linux/stderr_capture.hpp"
#include "linux/wayland_programs.hpp"

namespace tess {
namespace {

using test::ScopedEnv;
using test::TempDir;
using Env = std::map<std::string, std::string>;

// Stand-ins that append their environment, and a line "--", to "<name>.env" beside them.
class EnvDumpers {
 public:
  explicit EnvDumpers(const std::vector<std::string>& names) {
    for (const auto& name : names) {
      test::write_file(dir_ / name, "#!/bin/sh\n{ /usr/bin/env; echo --; } >> \"$0.env\"\n");
      chmod((dir_ / name).c_str(), 0755);
    }
  }
  const std::string& path() const { return dir_.path(); }
  // The environment of each call of `name` so far.
  std::vector<Env> calls(const std::string& name) const {
    std::vector<Env> out(1);
    std::istringstream in(test::read_file(dir_ / (name + ".env")));
    for (std::string line; std::getline(in, line);) {
      if (line == "--") {
        out.emplace_back();
      } else if (auto eq = line.find('='); eq != std::string::npos) {
        out.back()[line.substr(0, eq)] = line.substr(eq + 1);
      }
    }
    out.pop_back();
    return out;
  }

 private:
  TempDir dir_;
};

TEST(ChildEnvironment, EveryStartedProgramGetsTheUsersValues) {
  EnvDumpers bin({"xdg-open", "pw-play", "gsettings", "grim"});
  TempDir cache;
  ScopedEnv path("PATH", bin.path()), mark("TESS_USER_MARK", "kept"),
      backend("GDK_BACKEND", std::nullopt), dmabuf("WEBKIT_DISABLE_DMABUF_RENDERER", std::nullopt),
      heap("Malloc", "0"), tunables("GLIBC_TUNABLES", "glibc.malloc.perturb=0");
  // What the program does for itself and its web views at start.
  for (const char* name :
       {"GDK_BACKEND", "WEBKIT_DISABLE_DMABUF_RENDERER", "Malloc", "GLIBC_TUNABLES"})
    child_process::keep_user_value(name);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
  setenv("Malloc", "1", 1);
  setenv("GLIBC_TUNABLES", "glibc.malloc.perturb=0:glibc.malloc.hugetlb=1", 1);

  test::StderrCapture err;
  ASSERT_TRUE(launcher::spawn_detached({"xdg-open", "https://example.org/"}));
  sound::play(cache.path(), "pop", {'R', 'I', 'F', 'F', 1, 2, 3, 4});
  gnome::install_gnome_for("/usr/bin/quorvel-tessvane", {});  // reads, then writes the list
  EXPECT_EQ(wayland::run_program({"grim", "-o", "out.png"}), 0);
  ASSERT_TRUE(test::wait_until([&] { return bin.calls("xdg-open").size() == 1; }));

  const std::pair<const char*, std::optional<std::string>> wants[] = {
      {"GDK_BACKEND", std::nullopt},
      {"WEBKIT_DISABLE_DMABUF_RENDERER", std::nullopt},
      {"Malloc", "0"},
      {"GLIBC_TUNABLES", "glibc.malloc.perturb=0"},
      {"TESS_USER_MARK", "kept"},  // the rest passes as it is
      {"PATH", bin.path()},
  };
  for (const char* program : {"xdg-open", "pw-play", "gsettings", "grim"}) {
    const auto calls = bin.calls(program);
    EXPECT_EQ(calls.size(), std::string(program) == "gsettings" ? 2u : 1u) << program;
    for (const Env& env : calls)
      for (const auto& [name, want] : wants) {
        auto found = env.find(name);
        EXPECT_EQ(found == env.end() ? std::nullopt : std::optional(found->second), want)
            << program << " " << name;
      }
  }
}

}  // namespace
}  // namespace tess
