#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "core/image_decode.hpp"
#include "core/tray_pictures.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "shell/icon_lookup.hpp"

namespace tess::test {
namespace {

using nlohmann::json;

// A stand-in tray host on the private bus; it clicks the item labelled `click` once the
// program's item has registered, and prints the menu as it saw it.
std::unique_ptr<Child> tray_host(const std::string& click = "") {
  std::vector<std::string> argv{"/usr/bin/python3",
                                source_dir() + "/backend/tests/shell/sni_watcher.py"};
  if (!click.empty()) argv.push_back(click);
  auto host = std::make_unique<Child>(argv);
  wait_until([&] { return host->out().find("ready") != std::string::npos; }, 20s);
  return host;
}

std::optional<json> item_seen(const Child& host) {
  std::istringstream in(host.out());
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line.front() == '{') return json::parse(line);
  return std::nullopt;
}

std::optional<json> menu_seen(const Child& host) {
  if (auto item = item_seen(host)) return (*item)["menu"];
  return std::nullopt;
}

TEST(Tray, MenuLabelsInBothLanguages) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"en",
       {"Open (Tess)vane", "", "Region (2 clicks)\tCtrl+Shift+1", "Fixed region\tCtrl+Shift+2",
        "Fullscreen\tCtrl+Shift+4", "", "Color Picker\tCtrl+Shift+C", "Magnifier\tCtrl+Shift+M",
        "Pixel Ruler\tCtrl+Shift+R", "", "Quit"}},
      {"nl",
       {"(Tess)vane openen", "", "Regio (2 klikken)\tCtrl+Shift+1", "Vaste regio\tCtrl+Shift+2",
        "Fullscreen\tCtrl+Shift+4", "", "Kleurkiezer\tCtrl+Shift+C", "Vergrootglas\tCtrl+Shift+M",
        "Pixel Ruler\tCtrl+Shift+R", "", "Afsluiten"}},
  };
  for (const auto& [language, labels] : cases) {
    Program p;
    mkdir(p.config_dir().c_str(), 0700);
    std::string file = default_settings_file();
    file.replace(file.find("\"en\""), 4, std::string("\"") + language + "\"");
    write_file(p.settings_file(), file);
    auto host = tray_host();
    auto app = p.start({"--minimized"});
    std::optional<json> menu;
    ASSERT_TRUE(wait_until([&] { return (menu = menu_seen(*host)).has_value(); }, 30s))
        << host->out() << host->err() << app->err();
    std::vector<std::string> seen;
    for (const auto& entry : *menu) {
      const bool separator = entry.value("type", "") == "separator";
      seen.push_back(separator ? "" : entry.value("label", "?"));
      if (!separator) {
        EXPECT_TRUE(entry["has_icon"]) << entry.dump();
      }
    }
    EXPECT_EQ(seen, labels) << language;
  }
}

TEST(Tray, OpenShowsTheMainWindow) {
  Program p;
  auto host = tray_host("Open (Tess)vane");
  auto app = p.start({"--minimized"});
  ASSERT_TRUE(wait_until([&] { return host->out().find("clicked") != std::string::npos; }, 30s))
      << host->out() << host->err() << app->err();
  EXPECT_TRUE(wait_until([&] { return p.main_window_visible(); }, 20s));
  EXPECT_TRUE(app->running());
}

TEST(Tray, QuitEndsTheProcessWithZero) {
  Program p;
  auto host = tray_host("Quit");
  auto app = p.start();
  EXPECT_EQ(app->wait(40s), 0) << host->out() << app->err();
}

// Hosts such as swaybar look the icon up by name: the item names an icon and a theme folder in
// the cache that holds the picture drawn in code.
TEST(Tray, TheIconIsANameInAThemeFolderOfItsOwn) {
  Program p;
  auto host = tray_host();
  auto app = p.start({"--minimized"});
  std::optional<json> item;
  ASSERT_TRUE(wait_until([&] { return (item = item_seen(*host)).has_value(); }, 30s))
      << host->out() << host->err() << app->err();
  const std::string name = (*item)["icon_name"];
  const std::string folder = (*item)["icon_theme_path"];
  EXPECT_EQ(folder, p.cache_dir() + "/tray");
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(name.find('/'), std::string::npos) << name;
  auto file = icon_file(folder, name, 32);
  ASSERT_TRUE(file) << name << " is not in the theme at " << folder;
  auto decoded = image::decode_file(*file);
  ASSERT_TRUE(decoded) << decoded.error();
  const Picture drawn = tray_icon();
  EXPECT_EQ(decoded->width, drawn.width);
  EXPECT_EQ(decoded->height, drawn.height);
  EXPECT_TRUE(decoded->rgba == drawn.rgba) << *file;
  EXPECT_TRUE(app->running()) << app->err();
}

}  // namespace
}  // namespace tess::test
