// A real headless sway, by default with two 640 x 480 outputs side by side, each a solid
// colour, and without XWayland.
// sway refuses to run as root, so under root it runs as "nobody" with a runtime
// directory of its own.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "harness/harness.hpp"

namespace tess::test {

class HeadlessSway {
 public:
  static constexpr std::uint8_t kLeft[3] = {0x11, 0x22, 0x33};
  static constexpr std::uint8_t kRight[3] = {0x44, 0x55, 0x66};

  // Two 640 x 480 outputs side by side, each a solid colour.
  static constexpr const char* kTwoOutputs =
      "output HEADLESS-1 mode 640x480 position 0 0 bg #112233 solid_color\n"
      "output HEADLESS-2 mode 640x480 position 640 0 bg #445566 solid_color\n";

  // `outputs`: the configuration's output lines (sway starts with two headless outputs), and
  // any other lines such as a bar's.
  explicit HeadlessSway(const std::string& outputs = kTwoOutputs, bool xwayland = false) {
    std::string templ = "/tmp/tess-sway-XXXXXX";
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
    runtime_ = templ;
    const bool root = geteuid() == 0;
    write_file(runtime_ + "/config",
               std::string(xwayland ? "xwayland enable\n" : "xwayland disable\n") + outputs);
    if (root) {
      // nobody: uid and gid 65534 on Debian.
      if (chown(runtime_.c_str(), 65534, 65534) != 0 ||
          chown((runtime_ + "/config").c_str(), 65534, 65534) != 0)
        throw std::runtime_error("chown for sway");
    }
    chmod(runtime_.c_str(), 0700);
    std::vector<std::string> argv = {"sway", "-c", runtime_ + "/config"};
    if (root)
      argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    child_ = std::make_unique<Child>(
        argv, std::map<std::string, std::optional<std::string>>{{"XDG_RUNTIME_DIR", runtime_},
                                                                {"HOME", runtime_},
                                                                {"WLR_BACKENDS", "headless"},
                                                                {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                                                {"WLR_HEADLESS_OUTPUTS", "2"},
                                                                {"WLR_RENDERER", "pixman"},
                                                                {"WAYLAND_DISPLAY", std::nullopt},
                                                                {"DISPLAY", std::nullopt},
                                                                {"SWAYSOCK", std::nullopt}});
    bool up = wait_until(
        [&] {
          for (auto& e : std::filesystem::directory_iterator(runtime_)) {
            auto name = e.path().filename().string();
            if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) {
              display_ = name;
              return true;
            }
          }
          return false;
        },
        20s);
    if (!up) throw std::runtime_error("sway did not start: " + child_->err());
  }
  ~HeadlessSway() {
    child_.reset();
    std::error_code ec;
    std::filesystem::remove_all(runtime_, ec);
  }
  HeadlessSway(const HeadlessSway&) = delete;
  HeadlessSway& operator=(const HeadlessSway&) = delete;

  const std::string& runtime_dir() const { return runtime_; }
  const std::string& display() const { return display_; }
  std::string log() const { return child_->err(); }

  // The X display of sway's XWayland (":N") once sway has opened it, empty before (or without
  // XWayland). sway writes its own process id into that display's lock file. XWayland lets in
  // only its own user's clients: under root they are sway's user's, so root is let in too.
  std::string x_display() const {
    std::string display;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/tmp", ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(".X", 0) != 0 || name.size() < 8 ||
          name.compare(name.size() - 5, 5, "-lock") != 0)
        continue;
      std::ifstream in(e.path());
      long pid = 0;
      if (in >> pid && pid == child_->pid()) display = ":" + name.substr(2, name.size() - 7);
    }
    if (display.empty() || geteuid() != 0) return display;
    ScopedEnv x("DISPLAY", display);
    int status = -1;
    run_capture({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "xhost",
                 "+si:localuser:root"},
                &status);
    return status == 0 ? display : std::string();
  }

  // swaymsg with these arguments against this sway; its output.
  std::string swaymsg(const std::vector<std::string>& args, int* status = nullptr) const {
    std::string socket;
    for (const auto& e : std::filesystem::directory_iterator(runtime_))
      if (e.path().filename().string().rfind("sway-ipc.", 0) == 0) socket = e.path();
    std::vector<std::string> argv{"swaymsg", "-s", socket};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_capture(argv, status);
  }

 private:
  std::string runtime_, display_;
  std::unique_ptr<Child> child_;
};

}  // namespace tess::test
