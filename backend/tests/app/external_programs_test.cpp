// The desktop's programs as the real program starts them: with the user's environment, a
// stalled audio player, no audio player at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <optional>
#include <sstream>

#include "app/command_hook_client.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"

namespace tess::test {
namespace {

using nlohmann::json;

const char* kPreviewTitle = "\\(Tess\\)vane — workspace";
const char* kOverlayTitle = "\\(Tess\\)vane";

// Stand-in programs from shell scripts, in a folder put first on PATH.
class Scripts {
 public:
  void add(const std::string& name, const std::string& body) {
    write_file(dir_ / name, "#!/bin/sh\n" + body);
    chmod((dir_ / name).c_str(), 0755);
  }
  std::string file(const std::string& name) const { return dir_ / name; }
  const std::string& dir() const { return dir_.path(); }
  std::string path_env() const {
    const char* path = getenv("PATH");
    return dir_.path() + ":" + (path ? path : "/usr/bin:/bin");
  }

 private:
  TempDir dir_;
};

// A script line that writes the environment to `file` whole, once.
std::string dump_env_to(const std::string& file) {
  return "/usr/bin/env > '" + file + ".part' && /bin/mv '" + file + ".part' '" + file + "'\n";
}

std::map<std::string, std::string> env_file(const std::string& file) {
  std::map<std::string, std::string> env;
  std::istringstream in(read_file(file));
  for (std::string line; std::getline(in, line);)
    if (auto eq = line.find('='); eq != std::string::npos)
      env[line.substr(0, eq)] = line.substr(eq + 1);
  return env;
}

std::optional<std::string> value(const std::map<std::string, std::string>& env,
                                 const std::string& name) {
  auto found = env.find(name);
  return found == env.end() ? std::nullopt : std::optional(found->second);
}

// The environment of the program's web processes, which keep what it set for them.
std::optional<std::map<std::string, std::string>> web_process_env(pid_t program) {
  std::istringstream children(run_capture({"pgrep", "-P", std::to_string(program)}));
  for (std::string pid; children >> pid;) {
    if (read_file("/proc/" + pid + "/comm").rfind("WebKitWebProces", 0) != 0) continue;
    std::string raw = read_file("/proc/" + pid + "/environ");
    std::map<std::string, std::string> env;
    std::istringstream in(raw);
    for (std::string entry; std::getline(in, entry, '\0');)
      if (auto eq = entry.find('='); eq != std::string::npos)
        env[entry.substr(0, eq)] = entry.substr(eq + 1);
    return env;
  }
  return std::nullopt;
}

json region(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  return json{{"rect", {{"x", x}, {"y", y}, {"width", w}, {"height", h}}}};
}

// "R"/"S" alive, "Z" a zombie nobody reaped, "" gone.
std::string process_state(const std::string& pid) {
  const std::string stat = read_file("/proc/" + pid + "/stat");
  const auto paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? "" : stat.substr(paren + 2, 1);
}

TEST(ExternalPrograms, GetTheEnvironmentTheUserStartedTheProgramWith) {
  Program p;
  Scripts bin;
  bin.add("xdg-open", dump_env_to(bin.file("xdg-open.env")));
  bin.add("pw-play", dump_env_to(bin.file("pw-play.env")));
  auto app = p.start({"--minimized"}, {{"PATH", bin.path_env()},
                                       {"WEBKIT_DISABLE_DMABUF_RENDERER", std::nullopt},
                                       {"Malloc", std::nullopt},
                                       {"GDK_GL", std::nullopt},
                                       {"__EGL_VENDOR_LIBRARY_FILENAMES", std::nullopt},
                                       {"GLIBC_TUNABLES", "glibc.malloc.perturb=0"},
                                       {"TESS_USER_MARK", "kept"}});
  ASSERT_TRUE(wait_until(hook_ready, 30s)) << app->err();

  ASSERT_EQ(invoke("open_tessvane_website", json::object(), "main").text, "null");
  ASSERT_TRUE(invoke("set_capture_sound", {{"sound", "pop"}}, "main").ok);
  for (const char* program : {"xdg-open", "pw-play"}) {
    const std::string file = bin.file(std::string(program) + ".env");
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(file); })) << program;
    const auto env = env_file(file);
    const std::pair<const char*, std::optional<std::string>> wants[] = {
        {"GDK_BACKEND", std::nullopt},  // a Wayland browser stays on Wayland
        {"WEBKIT_DISABLE_DMABUF_RENDERER", std::nullopt},
        {"Malloc", std::nullopt},  // a browser keeps its allocator's hardening
        {"GDK_GL", std::nullopt},  // and its GL
        {"__EGL_VENDOR_LIBRARY_FILENAMES", std::nullopt},
        {"GLIBC_TUNABLES", "glibc.malloc.perturb=0"},
        {"TESS_USER_MARK", "kept"},
        {"DISPLAY", p.x.display()},
        {"PATH", bin.path_env()},
    };
    for (const auto& [name, want] : wants)
      EXPECT_EQ(value(env, name), want) << program << " " << name;
  }

  // The web views still run with what the program set for them.
  auto web = web_process_env(app->pid());
  ASSERT_TRUE(web) << "no web process";
  EXPECT_EQ(value(*web, "GDK_BACKEND"), "x11");
  EXPECT_EQ(value(*web, "Malloc"), "1");
  EXPECT_EQ(value(*web, "WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
  // GLIBC_TUNABLES is not read here: the C library cuts it short in /proc as it parses it.
}

// An overlay tool's capture is stored once get_capture answers it.
bool capture_stored() {
  return invoke("get_capture", json::object(), "capture").ok;
}

// A player stuck on a busy audio device holds the region (and the UI thread with every
// window) for the sound's length and a second at most; it is left running and reaped later.
TEST(ExternalPrograms, AStalledPlayerHoldsARegionOnlyForTheSoundsLengthAndASecond) {
  Program p;
  Scripts bin;
  bin.add("pw-play", "echo $$ > '" + bin.file("pid") + "'\nexec /bin/sleep 60\n");
  auto app = p.start({"--tool", "region"}, {{"PATH", bin.path_env()}});
  ASSERT_TRUE(wait_until([&] { return hook_ready() && capture_stored(); }, 40s)) << app->err();

  const auto start = std::chrono::steady_clock::now();
  PageAnswer done = invoke("complete_region", region(100, 120, 200, 150), "capture");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(done.text, "null");
  EXPECT_GE(took, 1240ms);  // the shutter's 240 ms and a second
  EXPECT_LT(took, 5s);      // a minute before
  ASSERT_TRUE(wait_until([&] { return !p.visible_windows(kPreviewTitle).empty(); }, 30s))
      << app->err();
  EXPECT_TRUE(wait_until([&] { return p.visible_windows(kOverlayTitle).empty(); }, 10s));

  std::string pid = read_file(bin.file("pid"));
  pid.erase(pid.find_last_not_of('\n') + 1);
  ASSERT_FALSE(pid.empty());
  EXPECT_EQ(process_state(pid), "S");  // not killed: the sound may still come
  ::kill(std::stoi(pid), SIGKILL);
  EXPECT_TRUE(wait_until([&] { return process_state(pid).empty(); }, 5s))
      << "left as " << process_state(pid);
  EXPECT_TRUE(app->running());
}

// No audio player anywhere on PATH: the capture goes on in silence, with one line on standard
// error for the one who looks there.
TEST(ExternalPrograms, WithoutAnAudioPlayerARegionStillReachesThePreview) {
  Program p;
  TempDir empty;
  auto app = p.start({"--tool", "region"}, {{"PATH", empty.path()}});
  ASSERT_TRUE(wait_until([&] { return hook_ready() && capture_stored(); }, 40s)) << app->err();

  PageAnswer done = invoke("complete_region", region(100, 120, 200, 150), "capture");
  EXPECT_EQ(done.text, "null");
  ASSERT_TRUE(wait_until([&] { return !p.visible_windows(kPreviewTitle).empty(); }, 30s))
      << app->err();
  EXPECT_TRUE(wait_until([&] { return p.visible_windows(kOverlayTitle).empty(); }, 10s));
  EXPECT_FALSE(p.main_window_visible());
  // What the user sees: the workspace with the region, and no error.
  EXPECT_TRUE(wait_until(
      [] {
        auto a = evaluate("preview",
                          "(() => { const i = document.getElementById('preview-image');"
                          " return !i.hidden && i.complete ? i.naturalWidth + 'x' + i.naturalHeight"
                          " : ''; })()");
        return a.ok && a.text == "\"200x150\"";
      },
      30s));
  EXPECT_EQ(
      evaluate("preview", "document.getElementById('toast').classList.contains('visible')").text,
      "false");
  keep_screenshot("region-without-audio-player");

  // The sound picked in the settings: the same silence, the same line.
  EXPECT_TRUE(invoke("set_capture_sound", {{"sound", "pop"}}, "main").ok);
  const std::string line =
      "Tessvane: no audio player found (install pipewire-bin, pulseaudio-utils or alsa-utils)\n";
  auto count = [&] {
    const std::string err = app->err();
    std::size_t n = 0;
    for (auto at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) ++n;
    return n;
  };
  EXPECT_TRUE(wait_until([&] { return count() == 2; })) << app->err();
  EXPECT_TRUE(app->running());
  EXPECT_TRUE(invoke("get_settings", json::object(), "main").ok);
}

}  // namespace
}  // namespace tess::test
