/*
 * Runs the real program against a scripted tray host and checks the tray item from the host's
 * side: its menu, its clicks and its icon. The host reports on its stdout, with JSON objects on
 * lines of their own among plain words such as "ready" and "clicked", and the helpers parse that
 * growing text afresh on each call, so tests poll them with wait_until. Tests start the host
 * before the program, so the item finds a host when it registers. Menu changes are driven through
 * the command hook and then read back from the host's latest report.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "app/command_hook_client.hpp"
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
  // Without a label the argument is left out altogether, so the host only watches.
  if (!click.empty()) argv.push_back(click);
  auto host = std::make_unique<Child>(argv);
  // The result is not checked here: a host that never gets ready is still returned, and the test
  // fails later at its own wait, which prints the host's output.
  wait_until([&] { return host->out().find("ready") != std::string::npos; }, 20s);
  return host;
}

// The first JSON line the host printed, whatever came after it; nullopt until there is one, which
// lets callers poll.
std::optional<json> item_seen(const Child& host) {
  std::istringstream in(host.out());
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line.front() == '{') return json::parse(line);
  return std::nullopt;
}

// Menu of that first report, so it suits tests where the menu does not change; last_labels follows
// later changes.
std::optional<json> menu_seen(const Child& host) {
  if (auto item = item_seen(host)) return (*item)["menu"];
  return std::nullopt;
}

// Positions matter: the language and shortcut test replaces entries 4 (Fullscreen) and 6 (Color
// Picker) by index, separators counted. A tab parts the label from its shortcut.
const std::vector<std::string> kEnglish = {"Open (Tess)vane",
                                           "",
                                           "Region (2 clicks)\tCtrl+Shift+1",
                                           "Fixed region\tCtrl+Shift+2",
                                           "Fullscreen\tCtrl+Shift+4",
                                           "",
                                           "Color Picker\tCtrl+Shift+C",
                                           "Magnifier\tCtrl+Shift+M",
                                           "Pixel Ruler\tCtrl+Shift+R",
                                           "",
                                           "Quit"};
// Same order and length as kEnglish, so an index means the same action in both.
const std::vector<std::string> kDutch = {"(Tess)vane openen",
                                         "",
                                         "Regio (2 klikken)\tCtrl+Shift+1",
                                         "Vaste regio\tCtrl+Shift+2",
                                         "Fullscreen\tCtrl+Shift+4",
                                         "",
                                         "Kleurkiezer\tCtrl+Shift+C",
                                         "Vergrootglas\tCtrl+Shift+M",
                                         "Pixel Ruler\tCtrl+Shift+R",
                                         "",
                                         "Afsluiten"};

// The labels of the menu the host saw last, "" for a separator; each item must have its
// picture.
std::vector<std::string> last_labels(const Child& host) {
  // Overwritten by each later report, so the last one wins; with no report the result is an empty
  // list, which equals neither expected menu.
  std::optional<json> menu;
  std::istringstream in(host.out());
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line.front() == '{') menu = json::parse(line)["menu"];
  std::vector<std::string> seen;
  if (!menu) return seen;
  for (const auto& entry : *menu) {
    const bool separator = entry.value("type", "") == "separator";
    seen.push_back(separator ? "" : entry.value("label", "?"));
    // The suffix makes a missing picture fail the plain label comparison: "Quit (no picture)" is
    // not "Quit".
    if (!separator && !entry["has_icon"]) seen.back() += " (no picture)";
  }
  return seen;
}

TEST(Tray, MenuLabelsInBothLanguages) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {{"en", kEnglish},
                                                                    {"nl", kDutch}};
  for (const auto& [language, labels] : cases) {
    Program p;
    mkdir(p.config_dir().c_str(), 0700);
    std::string file = default_settings_file();
    // The 4 characters replaced are en with its two quotes, so "en" becomes "nl" and the English
    // case leaves the text as it was. The defaults must contain "en", or replace throws.
    file.replace(file.find("\"en\""), 4, std::string("\"") + language + "\"");
    write_file(p.settings_file(), file);
    auto host = tray_host();
    auto app = p.start({"--minimized"});
    std::optional<json> menu;
    // The assignment inside the condition keeps the menu that ended the wait for the checks below.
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

TEST(Tray, MenuFollowsLanguageAndShortcutChanges) {
  Program p;
  auto host = tray_host();
  auto app = p.start({"--minimized"});
  ASSERT_TRUE(wait_until([&] { return last_labels(*host) == kEnglish; }, 30s))
      << host->out() << host->err() << app->err();
  ASSERT_TRUE(wait_until(hook_ready, 30s)) << app->err();

  // Takes the list by value and returns the changed copy, so calls can be nested and the constants
  // stay untouched.
  auto with = [](std::vector<std::string> labels, std::size_t at, std::string label) {
    labels[at] = std::move(label);
    return labels;
  };
  struct Step {
    const char* command;
    json args;
    std::vector<std::string> menu;
  };
  // The steps build on one another in a single running program: the last one returns to English
  // but still expects Ctrl+Alt+F and Ctrl+Shift+K from the steps before. Reordering them means
  // rewriting the expected menus.
  const Step steps[] = {
      {"set_language", {{"language", "nl"}}, kDutch},
      {"set_shortcut",
       {{"action", "fullscreen"}, {"shortcut", "Ctrl+Alt+F"}},
       with(kDutch, 4, "Fullscreen\tCtrl+Alt+F")},
      {"set_shortcut",
       {{"action", "color"}, {"shortcut", "Ctrl+Shift+K"}},
       with(with(kDutch, 4, "Fullscreen\tCtrl+Alt+F"), 6, "Kleurkiezer\tCtrl+Shift+K")},
      {"set_language",
       {{"language", "en"}},
       with(with(kEnglish, 4, "Fullscreen\tCtrl+Alt+F"), 6, "Color Picker\tCtrl+Shift+K")},
  };
  for (const auto& step : steps) {
    PageAnswer a = invoke(step.command, step.args, "main");
    ASSERT_TRUE(a.ok) << step.command << " " << step.args << ": " << a.text;
    // The command's answer may come before the host has seen the new menu, so the menu is polled.
    EXPECT_TRUE(wait_until([&] { return last_labels(*host) == step.menu; }, 20s))
        << step.command << " " << step.args << " left the menu as "
        << testing::PrintToString(last_labels(*host));
  }
  EXPECT_TRUE(app->running());
}

TEST(Tray, OpenShowsTheMainWindow) {
  Program p;
  auto host = tray_host("Open (Tess)vane");
  // Started hidden, so that a visible main window can be put down to the click.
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
  // A slash would make it a path, which a lookup by name in the theme folder could not use.
  EXPECT_EQ(name.find('/'), std::string::npos) << name;
  auto file = icon_file(folder, name, 32);
  ASSERT_TRUE(file) << name << " is not in the theme at " << folder;
  auto decoded = image::decode_file(*file);
  ASSERT_TRUE(decoded) << decoded.error();
  const Picture drawn = tray_icon();
  EXPECT_EQ(decoded->width, drawn.width);
  EXPECT_EQ(decoded->height, drawn.height);
  // Compared inside EXPECT_TRUE so that a mismatch prints the file's path instead of two long
  // pixel arrays.
  EXPECT_TRUE(decoded->rgba == drawn.rgba) << *file;
  EXPECT_TRUE(app->running()) << app->err();
}

}  // namespace
}  // namespace tess::test
