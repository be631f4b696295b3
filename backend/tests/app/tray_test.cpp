#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <sstream>

#include "harness/harness.hpp"
#include "harness/program.hpp"

namespace tess::test {
namespace {

// The program's tray item as a desktop's tray host sees it, through a stand-in watcher.
class TrayHost {
 public:
  explicit TrayHost(Program& p) : items_(p.home() + "/tray-items") {
    watcher_ = std::make_unique<Child>(std::vector<std::string>{
        "/usr/bin/python3", source_dir() + "/backend/tests/support/sni_watcher.py", items_});
    wait_until([&] { return watcher_->out().find("ready") != std::string::npos; }, 20s);
  }

  bool wait_for_item() {
    return wait_until([&] { return !read_file(items_).empty(); }, 30s);
  }

  std::string gdbus(std::vector<std::string> args) {
    std::istringstream line(read_file(items_));
    std::string name, path;
    line >> name >> path;
    std::vector<std::string> argv{"gdbus", "call", "--session", "--dest", name};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_capture(argv);
  }

  std::string menu_path() {
    std::istringstream line(read_file(items_));
    std::string name, path;
    line >> name >> path;
    std::string out = gdbus({"--object-path", path, "--method", "org.freedesktop.DBus.Properties.Get",
                             "org.kde.StatusNotifierItem", "Menu"});
    std::smatch m;
    std::regex re("objectpath '([^']+)'");
    return std::regex_search(out, m, re) ? m[1].str() : "";
  }

  std::string layout() {
    return gdbus({"--object-path", menu_path(), "--method", "com.canonical.dbusmenu.GetLayout", "0",
                  "-1", "[]"});
  }

  void click(const std::string& label) {
    std::string l = layout();
    std::smatch m;
    std::regex re("\\((\\d+), \\{[^}]*'label': <'" + label + "'>");
    ASSERT_TRUE(std::regex_search(l, m, re)) << label << " not in " << l;
    gdbus({"--object-path", menu_path(), "--method", "com.canonical.dbusmenu.Event", m[1].str(),
           "clicked", "<0>", "0"});
  }

 private:
  std::string items_;
  std::unique_ptr<Child> watcher_;
};

TEST(Tray, MenuLabelsInBothLanguages) {
  struct Case {
    const char* language;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"en",
       {"'Open (Tess)vane'", "'Region (2 clicks)\\tCtrl+Shift+1'", "'Fixed region\\tCtrl+Shift+2'",
        "'Fullscreen\\tCtrl+Shift+4'", "'Color Picker\\tCtrl+Shift+C'",
        "'Magnifier\\tCtrl+Shift+M'", "'Pixel Ruler\\tCtrl+Shift+R'", "'Quit'"}},
      {"nl",
       {"'(Tess)vane openen'", "'Regio (2 klikken)\\tCtrl+Shift+1'", "'Vaste regio\\tCtrl+Shift+2'",
        "'Fullscreen\\tCtrl+Shift+4'", "'Kleurkiezer\\tCtrl+Shift+C'",
        "'Vergrootglas\\tCtrl+Shift+M'", "'Pixel Ruler\\tCtrl+Shift+R'", "'Afsluiten'"}},
  };
  for (const auto& c : cases) {
    Program p;
    mkdir(p.config_dir().c_str(), 0700);
    std::string file = default_settings_file();
    file.replace(file.find("\"en\""), 4, std::string("\"") + c.language + "\"");
    write_file(p.settings_file(), file);
    TrayHost host(p);
    auto app = p.start({"--minimized"});
    ASSERT_TRUE(host.wait_for_item()) << app->err();
    std::string layout;
    ASSERT_TRUE(wait_until([&] {
      layout = host.layout();
      return layout.find("label") != std::string::npos;
    }, 10s)) << layout;
    size_t at = 0;
    for (const auto& label : c.labels) {
      auto found = layout.find("<" + label + ">", at);
      ASSERT_NE(found, std::string::npos) << c.language << ": " << label << " in order in " << layout;
      at = found;
    }
  }
}

TEST(Tray, OpenShowsMainAndQuitExitsZero) {
  Program p;
  TrayHost host(p);
  auto app = p.start({"--minimized"});
  ASSERT_TRUE(host.wait_for_item()) << app->err();
  ASSERT_FALSE(p.main_window_visible());
  host.click("Open \\(Tess\\)vane");
  EXPECT_TRUE(wait_until([&] { return p.main_window_visible(); }, 20s));
  host.click("Quit");
  EXPECT_EQ(app->wait(20s), 0) << app->err();
}

}  // namespace
}  // namespace tess::test
