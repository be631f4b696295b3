// The real program under a private Xvfb and session bus, with its own config and cache.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "harness/harness.hpp"

namespace tess::test {

class Program {
 public:
  explicit Program(int screen_width = 1920, int screen_height = 1080);
  // Starts the executable with these arguments (after its own path).
  std::unique_ptr<Child> start(const std::vector<std::string>& args = {},
                               std::map<std::string, std::optional<std::string>> env = {});

  std::string config_dir() const { return home_.path() + "/config/com.quorvel.tessvane"; }
  std::string settings_file() const { return config_dir() + "/settings.json"; }
  std::string cache_dir() const { return home_.path() + "/cache/com.quorvel.tessvane"; }
  std::string home() const { return home_.path(); }

  // True while the single-instance name is owned on the bus.
  bool instance_running() const;
  // Visible top-level windows titled exactly `title`, as "WIDTHxHEIGHT" texts.
  std::vector<std::string> visible_windows(const std::string& title) const;
  bool main_window_visible() const;

  XServer x;
  SessionBus bus;

 private:
  TempDir home_;
};

// The settings file of a fresh first start, byte for byte.
std::string default_settings_file();

}  // namespace tess::test
