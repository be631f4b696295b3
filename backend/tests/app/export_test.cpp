// Saving, the save dialog, the folder choice and the save folder in the real program, with a
// full-screen capture of the test pattern as the preview.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <regex>

#include "app/command_hook_client.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "linux/stand_in_portal.hpp"
#include "linux/x11_test_screen.hpp"

namespace tess::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Fixture in which each test gets its own program, home folder and screen. SetUp starts the
// program with the fullscreen tool and returns only once a preview exists, so a test body can call
// save_preview at once. A failed ASSERT there keeps the body from running.
class Export : public testing::Test {
 protected:
  void SetUp() override {
    // The pattern has to be up before the program starts, since the capture is taken at startup
    // and expect_screen compares saved files with it.
    screen.show_pattern();
    app = p.start({"--tool", "fullscreen"},
                  {{"PATH", bin.path_env()}, {"XDG_PICTURES_DIR", pictures()}});
    ASSERT_TRUE(wait_until(hook_ready, 30s)) << app->err();
    ASSERT_TRUE(wait_until([&] { return invoke("get_preview").ok; }, 30s)) << app->err();
    // The page sends its format back when it starts; a later save must not race with that.
    // Its buttons are marked before the call goes out (and PNG's from the start), so only the
    // call itself tells.
    ASSERT_TRUE(wait_until([] { return page_called("preview", "set_format"); }, 30s))
        << "page calls: " << call_hook("PageCalls", nullptr).text << "\npreview page: "
        << evaluate("preview", "location.href + ' ' + document.readyState").text << "\n"
        << app->err();
  }
  std::string pictures() const { return p.home() + "/Pictures"; }
  std::string save_folder() const { return pictures() + "/Tessvanes"; }
  // Read from disk on every call, so a test sees what the program has really written; parsing
  // throws if the file is missing or empty.
  json settings() const { return json::parse(read_file(p.settings_file())); }

  // The saved file holds the screen, whatever its format.
  void expect_screen(const std::string& path) {
    Decoded d = decode_with_imagemagick(path);
    EXPECT_EQ(d.size, "1920x1080") << path;
    const auto& expected = screen_rgba();
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on failure, about 8
    // MB of raw pixels each.
    EXPECT_TRUE(d.rgba == expected) << path << ": the decoded pixels differ from the screen";
  }
  // Built on the first call and shared by all later ones, as the pattern depends only on x and y.
  static const std::string& screen_rgba() {
    static const std::string rgba = [] {
      std::string out(1920 * 1080 * 4, '\0');
      for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) {
          std::uint8_t rgb[3];
          pattern_rgb(x, y, rgb);
          // Rows are packed with four bytes a pixel: pixel (1, 1) starts at (1920 + 1) * 4 = 7684.
          char* px = &out[(std::size_t(y) * 1920 + x) * 4];
          px[0] = char(rgb[0]), px[1] = char(rgb[1]), px[2] = char(rgb[2]), px[3] = char(255);
        }
      return out;
    }();
    return rgba;
  }

  Program p;
  TestScreen screen;
  StandInPrograms bin{{"pw-play", "xdg-open"}};
  std::unique_ptr<Child> app;
};

// The first bytes of each format; the format comes from the choice, never from the name.
std::string magic_of(const std::string& path) {
  std::string head = read_file(path).substr(0, 16);
  if (head.rfind("\x89PNG", 0) == 0) return "png";
  // Bytes 4 to 7 hold the RIFF size and are skipped. VP8L is the lossless WebP chunk, so a lossy
  // file gives "?" and fails the test.
  if (head.rfind("RIFF", 0) == 0 && head.substr(8, 8) == "WEBPVP8L") return "webp";
  if (head.rfind("BM", 0) == 0) return "bmp";
  return "?";
}

TEST_F(Export, DirectSavesWriteTheChosenFormatIntoTheSaveFolder) {
  ASSERT_FALSE(fs::exists(save_folder()));
  // Mixed case shows that the format is matched without regard to case. PNG comes twice so that
  // the first and last saves can meet in the same second.
  const std::pair<const char*, const char*> cases[] = {
      {"PNG", "png"}, {"webp", "webp"}, {"Bmp", "bmp"}, {"pNg", "png"}};
  std::vector<std::string> saved;
  for (const auto& [asked, format] : cases) {
    PageAnswer a = invoke("save_preview", {{"format", asked}, {"saveAs", false}});
    ASSERT_TRUE(a.ok) << asked << ": " << a.text;
    const std::string path = a.json().get<std::string>();
    saved.push_back(path);
    // The suffix is optional because the two PNG saves may or may not share a second; the
    // extension is the lower-case format, however it was asked for.
    EXPECT_TRUE(std::regex_match(
        path,
        std::regex(save_folder() +
                   "/Tessvane_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d(_\\d+)?\\." + format)))
        << path;
    EXPECT_EQ(magic_of(path), format) << path;
    expect_screen(path);
    if (std::string(format) == "png") {
      // The workspace's own file is written for speed; the one the user keeps, for size.
      const auto cached = invoke("get_preview").json()["imagePath"].get<std::string>();
      EXPECT_LT(fs::file_size(path), fs::file_size(cached)) << path << " against " << cached;
    }
    EXPECT_EQ(settings()["format"], format);
    EXPECT_EQ(invoke("get_preview").json()["format"], format);
  }
  // Two saves in one format within a second keep both files.
  EXPECT_NE(saved[0], saved[3]);
  EXPECT_TRUE(fs::exists(saved[0]) && fs::exists(saved[3]));
  EXPECT_EQ(settings()["last_save_dir"], nullptr);  // a direct save never moves the folder
}

TEST_F(Export, ADirectSaveNeverOverwritesAnEarlierOne) {
  // Files under the names of this second and the next minute: as if saved a moment ago.
  fs::create_directories(save_folder());
  // Taken before the save, so whichever second the save falls in during the next minute, its plain
  // name is already in use.
  const auto now = std::chrono::system_clock::now();
  std::vector<std::string> taken;
  for (int s = 0; s < 60; ++s) {
    std::time_t t = std::chrono::system_clock::to_time_t(now + std::chrono::seconds(s));
    char name[64];
    std::strftime(name, sizeof name, "Tessvane_%Y-%m-%d_%H-%M-%S.png", std::localtime(&t));
    taken.push_back(save_folder() + "/" + name);
    write_file(taken.back(), "earlier");
  }
  PageAnswer a = invoke("save_preview", {{"format", "png"}, {"saveAs", false}});
  ASSERT_TRUE(a.ok) << a.text;
  const std::string path = a.json().get<std::string>();
  // The 19 characters are the date, an underscore and the time (10 + 1 + 8). With the plain name
  // taken, numbering starts at _2.
  EXPECT_TRUE(std::regex_match(path, std::regex(".*/Tessvane_[-_0-9]{19}_2\\.png"))) << path;
  expect_screen(path);
  for (const auto& file : taken)
    EXPECT_TRUE(read_file(file) == "earlier") << file << " was overwritten";
}

TEST_F(Export, UnknownFormatsAreRefusedWithoutWriting) {
  // The padded names show that spaces are not trimmed, and the empty one that there is no fallback
  // to the current format.
  for (const char* format : {"jpg", " png", "", "png "}) {
    PageAnswer a = invoke("save_preview", {{"format", format}, {"saveAs", false}});
    EXPECT_FALSE(a.ok) << format;
    EXPECT_EQ(a.text, "Choose PNG, WebP or BMP") << format;
  }
  EXPECT_FALSE(fs::exists(save_folder()));
}

TEST_F(Export, SaveAsWritesThePortalsPathInTheChosenFormat) {
  TempDir elsewhere;
  const std::string chosen = elsewhere / "new folder/shot.bmp";  // its folder is made here
  // The portal answers with a URI, so %20 must come back as a space in the path. Response 0 means
  // the user accepted. The .bmp name against a PNG request shows that the extension does not pick
  // the format.
  StandInPortal portal(
      PortalScript::respond(0, {"file://" + elsewhere.path() + "/new%20folder/shot.bmp"}));
  PageAnswer a = invoke("save_preview", {{"format", "png"}, {"saveAs", true}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.json(), chosen);
  EXPECT_EQ(magic_of(chosen), "png");
  expect_screen(chosen);

  auto calls = portal.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "SaveFile");
  EXPECT_EQ(calls[0].title, "Save (Tess)vane as");
  EXPECT_TRUE(
      std::regex_match(calls[0].text("current_name"), std::regex("Tessvane_[-_0-9]{19}\\.png")))
      << calls[0].text("current_name");
  EXPECT_EQ(calls[0].printed("filters"), "[('PNG', [(0, '*.png')])]");
  EXPECT_FALSE(fs::exists(save_folder()));  // nothing is made for the dialog

  // Unlike a direct save, this one moves the save folder to the parent of the chosen file. The
  // settings keep it without a trailing slash, while get_preview reports it with one.
  EXPECT_EQ(settings()["last_save_dir"], elsewhere / "new folder");
  EXPECT_EQ(invoke("get_preview").json()["saveDirectory"], elsewhere / "new folder/");
}

TEST_F(Export, CancelledDialogsAnswerTheirTexts) {
  // Response 1 is the portal's code for a dialog the user cancelled.
  StandInPortal portal(PortalScript::respond(1));
  const std::string before = read_file(p.settings_file());
  EXPECT_EQ(invoke("save_preview", {{"format", "webp"}, {"saveAs", true}}).text, "Save cancelled");
  EXPECT_EQ(invoke("choose_save_directory").text, "Folder selection cancelled");
  EXPECT_EQ(read_file(p.settings_file()), before);
  // Both dialogs were really shown, so the texts above come from the cancellation and not from an
  // earlier failure.
  EXPECT_EQ(portal.calls().size(), 2u);
}

TEST_F(Export, TheChosenFolderBecomesTheSaveFolderOfLaterSavesAndOfOpen) {
  TempDir elsewhere;
  {
    StandInPortal portal(PortalScript::respond(0, {"file://" + elsewhere.path() + "/picked"}));
    PageAnswer a = invoke("choose_save_directory");
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.json(), elsewhere / "picked");
    auto calls = portal.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].title, "Choose default save location");
    EXPECT_EQ(calls[0].printed("directory"), "true");
  }
  EXPECT_EQ(settings()["last_save_dir"], elsewhere / "picked");

  PageAnswer saved = invoke("save_preview", {{"format", "bmp"}, {"saveAs", false}});
  ASSERT_TRUE(saved.ok) << saved.text;
  EXPECT_EQ(fs::path(saved.json().get<std::string>()).parent_path(), elsewhere / "picked");

  EXPECT_EQ(invoke("open_save_folder", json::object(), "main").text, "null");
  EXPECT_TRUE(wait_until([&] { return !bin.calls("xdg-open").empty(); }, 10s));
  EXPECT_EQ(bin.calls("xdg-open"), std::vector<std::string>{elsewhere / "picked/"});
}

TEST_F(Export, OpenSaveFolderMakesTheDefaultFolderFirst) {
  // Nothing has been saved yet in this test, so the folder checked next can only come from this
  // command.
  EXPECT_EQ(invoke("open_save_folder", json::object(), "main").text, "null");
  EXPECT_TRUE(fs::is_directory(save_folder()));
  EXPECT_TRUE(wait_until([&] { return !bin.calls("xdg-open").empty(); }, 10s));
  EXPECT_EQ(bin.calls("xdg-open"), std::vector<std::string>{save_folder()});
}

}  // namespace
}  // namespace tess::test
