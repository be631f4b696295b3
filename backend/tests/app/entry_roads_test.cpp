// Every road started every way the program allows, in the real program under Xvfb, openbox,
// a private session bus and a stand-in tray host. Each case records which commands the pages
// themselves called on its road; entry_roads_coverage checks that all 25 were reached.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "app/command_hook_client.hpp"
#include "app/hotkey_probe.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "linux/stand_in_portal.hpp"

namespace tess::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kWorkspace = "\\(Tess\\)vane — workspace";
constexpr const char* kRuler = "\\(Tess\\)vane Pixel Ruler";
constexpr const char* kRulerCard = "\\(Tess\\)vane Pixel Ruler Settings";

enum class Entry { Tray, Shortcut, ToolFirst, ToolLater, Card };

const char* entry_name(Entry e) {
  switch (e) {
    case Entry::Tray:
      return "tray menu";
    case Entry::Shortcut:
      return "shortcut";
    case Entry::ToolFirst:
      return "--tool, first launch";
    case Entry::ToolLater:
      return "--tool, later launch";
    case Entry::Card:
      return "main page card";
  }
  return "?";
}

// One tool as each entry names it.
struct Tool {
  const char* action;      // --tool and the settings' shortcut key
  const char* tray_label;  // before the tab
  const char* keys;        // the default shortcut, as xdotool types it
  const char* shortcut;    // the same, as the program writes it
  const char* card;        // the main page's button
};
const Tool kFixed{"fixed_region", "Fixed region", "ctrl+shift+2", "Ctrl+Shift+2",
                  "[data-tool='region']"};
const Tool kFull{"fullscreen", "Fullscreen", "ctrl+shift+4", "Ctrl+Shift+4", "[data-tool='full']"};
const Tool kColour{"color", "Color Picker", "ctrl+shift+c", "Ctrl+Shift+C", "[data-tool='color']"};
const Tool kRulerTool{"ruler", "Pixel Ruler", "ctrl+shift+r", "Ctrl+Shift+R", "#ruler"};

std::string quiet_settings() {
  std::string text = default_settings_file();
  text.replace(text.find("\"shutter\""), 9, "\"off\"");
  return text;
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Runs `script` in the page `label` until it answers true.
bool page_says(const std::string& label, const std::string& script,
               std::chrono::milliseconds timeout = 30s) {
  return wait_until(
      [&] {
        PageAnswer a = evaluate(label, script);
        return a.ok && a.text == "true";
      },
      timeout);
}

std::string page_value(const std::string& label, const std::string& script) {
  PageAnswer a = evaluate(label, script);
  return a.ok ? a.text : "<" + a.text + ">";
}

// The page's own button, clicked from a task of its own, for a command that holds the page
// (a dialog) past the call.
void press_later(const std::string& label, const std::string& selector) {
  PageAnswer a =
      evaluate(label, "setTimeout(() => document.querySelector(`" + selector + "`).click()); true");
  EXPECT_TRUE(a.ok) << label << " " << selector << ": " << a.text;
}

// The page's own button, clicked as its handler sees a click.
void press(const std::string& label, const std::string& selector) {
  PageAnswer a = evaluate(label, "document.querySelector(`" + selector + "`).click(); true");
  EXPECT_TRUE(a.ok) << label << " " << selector << ": " << a.text << " in "
                    << page_value(label, "location.href") << " "
                    << page_value(label,
                                  "[...document.querySelectorAll('[data-tool]')]"
                                  ".map((b) => b.dataset.tool).join()");
}

void xdo(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  run_capture(argv);
}

std::string clipboard(const char* target = nullptr) {
  std::vector<std::string> argv{"xclip", "-o", "-selection", "clipboard"};
  if (target) argv.insert(argv.end(), {"-t", target});
  return run_capture(argv);
}

// The newest preview PNG the pipeline wrote.
std::string newest_preview(const Program& p) {
  auto files = files_starting(p.cache_dir() + "/frames", "preview-");
  std::string newest;
  fs::file_time_type at{};
  for (const auto& f : files) {
    std::error_code ec;
    auto t = fs::last_write_time(f, ec);
    if (!ec && (newest.empty() || t > at)) newest = f, at = t;
  }
  return newest;
}

std::string settings_of(const Program& p) {
  return read_file(p.settings_file());
}
bool settings_hold(const Program& p, const std::string& text) {
  return wait_until([&] { return settings_of(p).find(text) != std::string::npos; });
}

class Road : public ::testing::Test {
 protected:
  Road() {
    mkdir(p.config_dir().c_str(), 0700);
    write_file(p.settings_file(), quiet_settings());
    wm = std::make_unique<Child>(std::vector<std::string>{"openbox", "--sm-disable"});
    EXPECT_TRUE(wait_until([] {
      return run_capture({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
             std::string::npos;
    })) << "openbox did not start";
    host = std::make_unique<Child>(std::vector<std::string>{
        "/usr/bin/python3", source_dir() + "/backend/tests/shell/sni_watcher.py"});
    EXPECT_TRUE(wait_until([&] { return host->out().find("ready") != std::string::npos; }, 20s));
    // Painted so that a sampled colour means something; the connection keeps the colour.
    painter_ = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(painter_)).data->root;
    const std::uint32_t pixel = 0x3a7bd5;
    xcb_change_window_attributes(painter_, root, XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(painter_, 0, root, 0, 0, 0, 0);
    free(xcb_get_input_focus_reply(painter_, xcb_get_input_focus(painter_), nullptr));
  }

  ~Road() override {
    record_page_calls();
    xcb_disconnect(painter_);
  }

  std::unique_ptr<Child> start(const std::vector<std::string>& args = {},
                               std::map<std::string, std::optional<std::string>> env = {}) {
    env.emplace("XDG_PICTURES_DIR", p.home() + "/Pictures");
    env.emplace("PATH", bin.path_env());
    return p.start(args, env);
  }

  // The running instance, its tray registered with the host and its shortcuts grabbed.
  // Under a Snap no autostart entry is written, so nothing tells when the keys are grabbed:
  // `snap` skips that wait.
  void start_in_tray(std::vector<std::string> args = {"--minimized"},
                     std::map<std::string, std::optional<std::string>> env = {},
                     bool snap = false) {
    app = start(args, std::move(env));
    ASSERT_TRUE(wait_until(hook_ready, 40s)) << app->err();
    ASSERT_TRUE(wait_until([&] { return host->out().find("\"menu\"") != std::string::npos; }, 30s))
        << host->out() << app->err();
    if (snap) return;
    // The start writes the autostart entry once the shortcuts are registered; probing a
    // key before that could take it from the program.
    ASSERT_TRUE(wait_until([&] { return fs::exists(autostart_entry()); }, 60s)) << app->err();
    ASSERT_TRUE(probe);
    ASSERT_TRUE(held_elsewhere(*probe, "Ctrl+Shift+R")) << app->err();
  }

  std::string autostart_entry() const { return p.home() + "/config/autostart/tessvane.desktop"; }

  // `file` of the pages is loaded in the window `label` and its scripts have run.
  void page_loaded(const std::string& label, const std::string& file) {
    ASSERT_TRUE(page_says(
        label, "location.pathname.endsWith('/" + file + "') && document.readyState === 'complete'"))
        << page_value(label, "location.href");
  }

  void click_tray(const std::string& label) {
    int status = -1;
    std::string out = run_capture(
        {"/usr/bin/python3", source_dir() + "/backend/tests/app/tray_click.py", label}, &status);
    ASSERT_EQ(status, 0) << out;
  }

  // Starts `tool` from `entry`; the program is running afterwards.
  void begin(Entry entry, const Tool& tool) {
    entry_ = entry;
    asked_ms_ = epoch_ms();
    switch (entry) {
      case Entry::ToolFirst:
        app = start({"--tool", tool.action});
        ASSERT_TRUE(wait_until(hook_ready, 40s)) << app->err();
        return;
      case Entry::ToolLater: {
        start_in_tray();
        auto later = start({"--tool", tool.action});
        ASSERT_EQ(later->wait(30s), 0) << later->err();
        return;
      }
      case Entry::Tray:
        start_in_tray();
        click_tray(tool.tray_label);
        return;
      case Entry::Shortcut:
        start_in_tray();
        ASSERT_TRUE(held_elsewhere(*probe, tool.shortcut));
        xdo({"key", tool.keys});
        return;
      case Entry::Card:
        start_in_tray({});
        ASSERT_TRUE(wait_until([&] { return p.main_window_visible(); }, 30s)) << app->err();
        page_loaded("main", "index.html");
        press("main", tool.card);
        return;
    }
  }

  // The overlay's tool runs: its frozen picture is drawn and its handlers listen. Only a page
  // loaded after the tool was asked for counts: the overlay window can show an earlier page
  // first, and about:blank before its own.
  void overlay_ready() {
    ASSERT_TRUE(wait_until([&] { return tool_running(asked_ms_); }, 60s))
        << page_value("capture", "[location.href, performance.timeOrigin, " +
                                     std::to_string(asked_ms_) +
                                     ", !!document.getElementById('loading')]")
        << (app ? app->err() : "");
  }

  // The overlay has the keyboard focus, so a key pressed now reaches it.
  void overlay_takes_keys() {
    ASSERT_TRUE(wait_until(
        [&] {
          auto g = visible_window("\\(Tess\\)vane");
          PageAnswer a = evaluate("capture", "document.hasFocus()");
          if (a.ok && a.text == "true") return true;
          if (g) xdo({"mousemove", "--sync", "5", "5", "click", "--window", "0", "2"});
          return false;
        },
        30s));
  }

  void wait_preview() {
    ASSERT_TRUE(wait_until([&] { return !p.visible_windows(kWorkspace).empty(); }, 60s))
        << app->err();
    ASSERT_TRUE(page_says("preview",
                          "document.querySelector('#preview-image').complete && "
                          "document.querySelector('#preview-image').naturalWidth > 0"));
  }

  // Appends this road's page calls to the folder the coverage check reads.
  void record_page_calls() {
    PageAnswer a = call_hook("PageCalls", nullptr);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string road = std::string(info->test_suite_name()) + "." + info->name();
    std::set<std::string> commands;
    for (const std::string& c : seen_) commands.insert(c);
    if (a.ok)
      for (const auto& call : json::parse(a.text)) commands.insert(call[1].get<std::string>());
    std::string line = road + (entry_ ? std::string(" [") + entry_name(*entry_) + "]" : "") + ":";
    for (const auto& c : commands) line += " " + c;
    std::printf("%s\n", line.c_str());
    fs::create_directories(std::string(TESS_BINARY_DIR) + "/entry_roads");
    std::replace(road.begin(), road.end(), '/', '_');
    std::ofstream(std::string(TESS_BINARY_DIR) + "/entry_roads/" + road + ".calls") << line << "\n";
  }

  // True once a page has called `command`.
  bool page_called(const std::string& command) {
    return wait_until([&] {
      PageAnswer a = call_hook("PageCalls", nullptr);
      if (!a.ok) return false;
      for (const auto& call : json::parse(a.text))
        if (call[1] == command) return true;
      return false;
    });
  }

  // Keeps the calls of a program about to end, whose hook is then gone.
  void keep_page_calls() {
    PageAnswer a = call_hook("PageCalls", nullptr);
    if (a.ok)
      for (const auto& call : json::parse(a.text)) seen_.push_back(call[1].get<std::string>());
  }

  Program p;
  StandInPrograms bin{{"xdg-open", "pw-play"}};
  std::unique_ptr<Child> wm, host, app;
  std::unique_ptr<HotkeyService> probe = hotkey_client();
  std::optional<Entry> entry_;
  long long asked_ms_ = 0;
  xcb_connection_t* painter_ = nullptr;
  std::vector<std::string> seen_;
};

class ToolRoad : public Road, public ::testing::WithParamInterface<Entry> {};

const Entry kEntries[] = {Entry::Tray, Entry::Shortcut, Entry::ToolFirst, Entry::ToolLater,
                          Entry::Card};
std::string param_name(const ::testing::TestParamInfo<Entry>& info) {
  const char* names[] = {"Tray", "Shortcut", "ToolFirst", "ToolLater", "Card"};
  return names[static_cast<int>(info.param)];
}

TEST_P(ToolRoad, FixedRegionWithAPresetAndATypedSize) {
  begin(GetParam(), kFixed);
  overlay_ready();
  // The size popover opens on a right click inside the frame.
  xdo({"mousemove", "--sync", "960", "540", "click", "3"});
  ASSERT_TRUE(page_says("capture", "!document.querySelector('#size-menu').hidden"));
  press("capture", "[data-size='1280x720']");
  EXPECT_TRUE(settings_hold(p, "\"selection_width\": 1280,\n  \"selection_height\": 720"))
      << settings_of(p);
  ASSERT_TRUE(page_says("capture", "document.querySelector('#size-menu').hidden"));
  xdo({"mousemove", "--sync", "960", "540", "click", "3"});
  ASSERT_TRUE(page_says("capture", "!document.querySelector('#size-menu').hidden"));
  // Typed into the width and height fields.
  for (const auto& [field, value] :
       {std::pair{"#custom-width", "300"}, {"#custom-height", "180"}}) {
    ASSERT_TRUE(page_says("capture", std::string("document.querySelector('") + field +
                                         "').focus(); document.querySelector('" + field +
                                         "').select(); document.activeElement.id === '" +
                                         (field + 1) + "'"));
    xdo({"type", "--delay", "30", value});
    ASSERT_TRUE(page_says("capture", std::string("document.querySelector('") + field +
                                         "').value === '" + value + "'"))
        << page_value("capture", std::string("document.querySelector('") + field + "').value");
  }
  press("capture", "#apply-size");
  EXPECT_TRUE(settings_hold(p, "\"selection_width\": 300,\n  \"selection_height\": 180"))
      << settings_of(p);
  ASSERT_TRUE(page_says("capture", "document.querySelector('#size-menu').hidden"));
  press("capture", "#capture-region");
  wait_preview();
  EXPECT_EQ(decode_with_imagemagick(newest_preview(p)).size, "300x180");
}

TEST_P(ToolRoad, FullScreen) {
  begin(GetParam(), kFull);
  wait_preview();
  EXPECT_EQ(decode_with_imagemagick(newest_preview(p)).size, "1920x1080");
  EXPECT_EQ(page_value("preview", "document.querySelector('#preview-image').naturalWidth"), "1920");
}

TEST_P(ToolRoad, ColourPickerCopiesTheHex) {
  begin(GetParam(), kColour);
  overlay_ready();
  // The ring follows the pointer (moved off the point first: it may stand there already).
  const std::string hex = "document.querySelector('#live-hex').textContent";
  xdo({"mousemove", "--sync", "701", "400"});
  xdo({"mousemove", "--sync", "700", "400"});
  ASSERT_TRUE(page_says("capture", "/3a7bd5/i.test(" + hex + ")", 20s))
      << page_value("capture", hex);
  xdo({"click", "1"});
  EXPECT_TRUE(wait_until([] { return trimmed(clipboard()) == "#3A7BD5"; }, 20s))
      << "clipboard: " << clipboard();
}

TEST_P(ToolRoad, RulerAndItsCard) {
  begin(GetParam(), kRulerTool);
  std::optional<WindowGeometry> ruler;
  ASSERT_TRUE(wait_until([&] { return (ruler = visible_window(kRuler)).has_value(); }, 40s))
      << app->err();
  page_loaded("ruler", "ruler.html");
  xdo({"mousemove", "--sync", std::to_string(ruler->x + ruler->w / 2),
       std::to_string(ruler->y + ruler->h / 2), "click", "3"});
  ASSERT_TRUE(wait_until([&] { return visible_window(kRulerCard).has_value(); }, 30s))
      << app->err();
  page_loaded("ruler-settings", "ruler-settings.html");
  // The card sends nothing until it has the stored settings.
  ASSERT_TRUE(page_says("ruler-settings", "typeof settings === 'object' && settings !== null"));
  // Each change reloads the ruler's page. The next change, and the size given by hand at the
  // end, wait for that reload: sent earlier, they would reach the page being replaced.
  auto changed = [&](const std::string& selector, const std::string& stored) {
    const long long asked = epoch_ms();
    press("ruler-settings", selector);
    EXPECT_TRUE(settings_hold(p, stored)) << settings_of(p);
    EXPECT_TRUE(page_says(
        "ruler", "performance.timeOrigin > " + std::to_string(asked) + " && settings !== null"))
        << page_value("ruler", "performance.timeOrigin") << " asked at " << asked;
  };
  changed("[data-ruler-side='top'][data-unit='px']", "\"ruler_top_unit\": \"px\"");
  changed("[data-orientation='vertical']", "\"ruler_horizontal\": false");
  ASSERT_TRUE(evaluate("ruler-settings", "document.querySelector('#ppi').value = '120'; true").ok);
  changed("#apply-ppi", "\"ruler_ppi\": 120.0");
  // The ruler turned upright; a size the user gives it is stored.
  std::optional<WindowGeometry> upright;
  EXPECT_TRUE(wait_until([&] {
    upright = visible_window(kRuler);
    return upright && upright->h > upright->w;
  })) << (upright ? std::to_string(upright->w) + "x" + std::to_string(upright->h) : "gone");
  std::string id = search_visible_windows(std::string("^") + kRuler + "$");
  id = id.substr(0, id.find('\n'));
  ASSERT_FALSE(id.empty()) << "the ruler is not visible";
  xdo({"windowsize", "--sync", id, "64", "600"});
  EXPECT_TRUE(settings_hold(p, "\"ruler_length\": 600")) << settings_of(p);
  EXPECT_TRUE(page_called("remember_ruler_size"));
}

INSTANTIATE_TEST_SUITE_P(Entries, ToolRoad, ::testing::ValuesIn(kEntries), param_name);

// The menu labels the tray host saw last, each before its tab.
std::vector<std::string> tray_labels(const Child& host) {
  std::optional<json> menu;
  std::istringstream in(host.out());
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line.front() == '{') menu = json::parse(line)["menu"];
  std::vector<std::string> labels;
  if (menu)
    for (const auto& entry : *menu)
      if (entry.contains("label")) {
        std::string label = entry["label"];
        if (!label.empty()) labels.push_back(label.substr(0, label.find('\t')));
      }
  return labels;
}

bool has(const std::vector<std::string>& labels, const std::string& label) {
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// The workspace: reached here from the tray and a shortcut (the first launch's --tool is the
// pages road's own).
class Workspace : public Road {
 protected:
  fs::path chosen() const { return fs::path(p.home()) / "chosen"; }
};

TEST_F(Workspace, FormatFolderSaveSaveAsCopyAndANewRegion) {
  fs::create_directories(chosen());
  auto folder =
      std::make_unique<StandInPortal>(PortalScript::respond(0, {"file://" + chosen().string()}));
  start_in_tray();
  click_tray(kFull.tray_label);
  wait_preview();
  const std::string preview = newest_preview(p);

  press("preview", "[data-format='bmp']");
  EXPECT_TRUE(settings_hold(p, "\"format\": \"bmp\"")) << settings_of(p);

  press("preview", "#open-folder");
  EXPECT_TRUE(settings_hold(p, "\"last_save_dir\": \"" + chosen().string() + "\""))
      << settings_of(p);
  EXPECT_TRUE(page_says("preview",
                        "document.querySelector('#save-directory').textContent"
                        ".includes('chosen')"))
      << page_value("preview", "document.querySelector('#save-directory').textContent");
  ASSERT_EQ(folder->calls().size(), 1u);
  EXPECT_EQ(folder->calls()[0].method, "OpenFile");
  folder.reset();

  // The copied image, read back as another program pastes it, is the preview's picture.
  press("preview", "#copy-image");
  const fs::path pasted = fs::path(p.home()) / "pasted.png";
  EXPECT_TRUE(wait_until([&] {
    write_file(pasted, clipboard("image/png"));
    return decode_with_imagemagick(pasted).size == "1920x1080";
  })) << app->err();
  EXPECT_EQ(decode_with_imagemagick(pasted).rgba, decode_with_imagemagick(preview).rgba);

  press("preview", "#save");
  std::vector<std::string> saved;
  ASSERT_TRUE(wait_until([&] {
    saved = files_starting(chosen().string(), "Tessvane_");
    return saved.size() == 1 && saved[0].ends_with(".bmp") &&
           decode_with_imagemagick(saved[0]).size == "1920x1080";
  })) << app->err();
  EXPECT_EQ(decode_with_imagemagick(saved[0]).rgba, decode_with_imagemagick(preview).rgba);

  // Save closes the workspace; Save as on the next one.
  EXPECT_TRUE(wait_until([&] { return p.visible_windows(kWorkspace).empty(); }, 30s));
  const fs::path target = chosen() / "picked.bmp";
  StandInPortal save_as(PortalScript::respond(0, {"file://" + target.string()}));
  click_tray(kFull.tray_label);
  wait_preview();
  press("preview", "#save-as");
  EXPECT_TRUE(wait_until([&] { return decode_with_imagemagick(target).size == "1920x1080"; }))
      << app->err();
  ASSERT_EQ(save_as.calls().size(), 1u);
  EXPECT_EQ(save_as.calls()[0].method, "SaveFile");

  EXPECT_TRUE(wait_until([&] { return p.visible_windows(kWorkspace).empty(); }, 30s));
  click_tray(kFull.tray_label);
  wait_preview();
  asked_ms_ = epoch_ms();
  press("preview", "#new-region");
  overlay_ready();
  EXPECT_TRUE(wait_until([&] { return p.visible_windows(kWorkspace).empty(); }, 30s));
  overlay_takes_keys();
  xdo({"key", "Escape"});
  EXPECT_TRUE(wait_until([&] { return p.main_window_visible(); }, 30s)) << app->err();
}

TEST_F(Workspace, SaveAsThroughTheToolkitDialogThenEscape) {
  start_in_tray();  // no portal on the bus: the toolkit's own dialog
  ASSERT_TRUE(held_elsewhere(*probe, kFull.shortcut));
  xdo({"key", kFull.keys});
  wait_preview();
  press_later("preview", "#save-as");
  std::string id;
  ASSERT_TRUE(wait_until(
      [&] {
        id = search_visible_windows("^Save \\(Tess\\)vane as$");
        id = id.substr(0, id.find('\n'));
        return !id.empty();
      },
      40s))
      << app->err();
  xdo({"windowactivate", "--sync", id});
  xdo({"key", "ctrl+a"});
  xdo({"type", "--delay", "20", "typed.png"});
  xdo({"key", "Return"});
  std::vector<std::string> found;
  EXPECT_TRUE(wait_until(
      [&] {
        found.clear();
        for (const auto& e : fs::recursive_directory_iterator(p.home()))
          if (e.path().filename() == "typed.png") found.push_back(e.path().string());
        return found.size() == 1 && decode_with_imagemagick(found[0]).size == "1920x1080";
      },
      30s))
      << app->err();

  // Save as closed that workspace; Escape closes the next one.
  EXPECT_TRUE(wait_until([&] { return p.visible_windows(kWorkspace).empty(); }, 30s));
  xdo({"key", kFull.keys});
  wait_preview();
  ASSERT_TRUE(wait_until([&] {
    xdo({"windowactivate", "--sync",
         trimmed(search_visible_windows(std::string("^") + kWorkspace + "$"))});
    return page_value("preview", "document.hasFocus()") == "true";
  }));
  xdo({"key", "Escape"});
  EXPECT_TRUE(wait_until([&] { return p.visible_windows(kWorkspace).empty(); }, 30s));
  EXPECT_TRUE(wait_until([&] { return p.main_window_visible(); }, 30s)) << app->err();
}

class MainPage : public Road {
 protected:
  void open_main() {
    ASSERT_TRUE(wait_until([&] { return p.main_window_visible(); }, 30s)) << app->err();
    page_loaded("main", "index.html");
  }
};

TEST_F(MainPage, LanguageSwitchReachesTheTrayMenu) {
  start_in_tray({});
  open_main();
  EXPECT_TRUE(has(tray_labels(*host), "Region (2 clicks)"));
  press("main", "#settings-button");
  press("main", "[data-language='nl']");
  EXPECT_TRUE(wait_until([&] { return has(tray_labels(*host), "Regio (2 klikken)"); }))
      << testing::PrintToString(tray_labels(*host));
  EXPECT_TRUE(settings_hold(p, "\"language\": \"nl\""));
  press("main", "[data-language='en']");
  EXPECT_TRUE(wait_until([&] { return has(tray_labels(*host), "Region (2 clicks)"); }))
      << testing::PrintToString(tray_labels(*host));
}

TEST_F(MainPage, RecordedShortcutReachesTheHotkeyGrab) {
  start_in_tray({});
  open_main();
  press("main", "#shortcuts-open");
  press("main", "[data-record-action='region']");
  ASSERT_TRUE(wait_until([&] {
    if (page_value("main", "document.hasFocus()") == "true") return true;
    xdo({"windowactivate", "--sync", trimmed(search_visible_windows("^\\(Tess\\)vane$"))});
    return false;
  }));
  xdo({"key", "ctrl+alt+9"});
  ASSERT_TRUE(settings_hold(p, "\"region\": \"Ctrl+Alt+9\"")) << settings_of(p);
  // The file is written before the keys are grabbed again; the page has its answer only once
  // they are. Probing before that could take the new key from the program.
  ASSERT_TRUE(page_says("main", "settings.shortcuts.region === 'Ctrl+Alt+9'"));
  EXPECT_TRUE(held_elsewhere(*probe, "Ctrl+Alt+9"));
  EXPECT_FALSE(held_elsewhere(*probe, "Ctrl+Shift+1")) << "the old key is still grabbed";
  asked_ms_ = epoch_ms();
  xdo({"key", "ctrl+alt+9"});
  overlay_ready();
  EXPECT_TRUE(page_says("capture", "region.variable === true"));
}

TEST_F(MainPage, StartAtLoginWrittenAndRemoved) {
  const std::string entry = autostart_entry();
  start_in_tray({});
  open_main();
  ASSERT_TRUE(wait_until([&] { return fs::exists(entry); })) << app->err();
  press("main", "#settings-button");
  press("main", "#autostart");
  EXPECT_TRUE(wait_until([&] { return !fs::exists(entry); })) << app->err();
  EXPECT_TRUE(settings_hold(p, "\"autostart\": false"));
  press("main", "#autostart");
  EXPECT_TRUE(wait_until([&] { return fs::exists(entry); })) << app->err();
  EXPECT_TRUE(settings_hold(p, "\"autostart\": true"));
  EXPECT_NE(read_file(entry).find("--minimized"), std::string::npos) << read_file(entry);
}

TEST_F(MainPage, SoundFolderMinimizeCloseAndQuit) {
  start_in_tray({});
  open_main();
  press("main", "#settings-button");
  ASSERT_TRUE(evaluate("main",
                       "const s = document.querySelector('#capture-sound'); s.value = 'pop'; "
                       "s.dispatchEvent(new Event('change')); true")
                  .ok);
  EXPECT_TRUE(settings_hold(p, "\"capture_sound\": \"pop\""));
  EXPECT_TRUE(wait_until([&] { return bin.calls("pw-play").size() == 1; }))
      << "the chosen sound was not played once";

  press("main", "#open-folder");
  EXPECT_TRUE(wait_until([&] { return bin.calls("xdg-open").size() == 1; }));
  if (!bin.calls("xdg-open").empty()) {
    EXPECT_EQ(bin.calls("xdg-open")[0], p.home() + "/Pictures/Tessvanes");
  }

  press("main", "#minimize");
  EXPECT_TRUE(wait_until([&] { return !p.main_window_visible(); }));
  click_tray("Open (Tess)vane");
  open_main();
  press("main", "#close");
  EXPECT_TRUE(wait_until([&] { return !p.main_window_visible(); }));
  EXPECT_TRUE(app->running());

  keep_page_calls();
  click_tray("Quit");
  EXPECT_EQ(app->wait(40s), 0) << app->err();
}

TEST_F(MainPage, WebsiteUnderASnap) {
  start_in_tray({}, {{"SNAP_NAME", "tessvane"}}, true);
  open_main();
  press("main", "#settings-button");
  ASSERT_TRUE(page_says("main",
                        "!document.querySelector('#startup-unavailable').hidden && "
                        "document.querySelector('#autostart-switch').hidden"));
  press("main", "#startup-unavailable");
  EXPECT_TRUE(wait_until([&] { return bin.calls("xdg-open").size() == 1; }));
}

}  // namespace
}  // namespace tess::test
