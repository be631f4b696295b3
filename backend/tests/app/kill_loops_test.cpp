// The program killed (SIGKILL) at random moments while it writes its settings and while it
// saves a 4K capture: the settings file always parses, the save folder never holds a part of
// an image under a final name, and the next start is clean. TESS_KILLS sets the number of
// kills of each loop (20 unless set; scripts/kill-loops runs 100).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "app/command_hook_client.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "linux/x11_test_screen.hpp"

namespace tess::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int kills() {
  const char* text = std::getenv("TESS_KILLS");
  const int n = text ? std::atoi(text) : 20;
  return n > 0 ? n : 20;
}

std::mt19937& random_source() {
  static std::mt19937 source(std::random_device{}());
  return source;
}

std::chrono::milliseconds random_delay(std::chrono::milliseconds most) {
  std::uniform_int_distribution<long> pick(0, most.count());
  return std::chrono::milliseconds(pick(random_source()));
}

// Names in `dir` other than the settings file itself.
std::vector<std::string> leftovers(const std::string& dir, const std::string& keep) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename() != keep) out.push_back(e.path().filename().string());
  return out;
}

TEST(KillLoops, SettingsWritesKilledAtRandomMoments) {
  Program p;
  const int n = kills();
  int written_before_kill = 0;
  for (int i = 0; i <= n; ++i) {
    auto app = p.start({"--minimized"});
    ASSERT_TRUE(wait_until(hook_ready, 30s)) << "start " << i << app->err();
    // The start is clean: the file there parses in its own form and is what the program reads.
    const std::string text = read_file(p.settings_file());
    nlohmann::ordered_json file;
    ASSERT_NO_THROW(file = nlohmann::ordered_json::parse(text)) << "start " << i << ": " << text;
    EXPECT_EQ(text, file.dump(2)) << "start " << i;  // indent 2, no final newline
    PageAnswer read = invoke("get_settings", json::object(), "main");
    ASSERT_TRUE(read.ok) << read.text;
    EXPECT_EQ(read.json()["language"], file["language"]) << "start " << i;
    EXPECT_EQ(leftovers(p.config_dir(), "settings.json"), std::vector<std::string>{})
        << "start " << i;
    if (i == n) break;

    // Settings commands one after another until the kill.
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::thread writer([&] {
      for (int k = 0; !stop; ++k) {
        const bool even = k % 2 == 0;
        if (invoke("set_language", {{"language", even ? "nl" : "en"}}, "main").ok) ++answered;
        if (invoke("set_format", {{"format", even ? "webp" : "png"}}, "main").ok) ++answered;
      }
    });
    wait_until([&] { return answered > 0; }, 10s);
    std::this_thread::sleep_for(random_delay(300ms));  // the random moment of the kill
    app->kill(SIGKILL);
    EXPECT_TRUE(app->wait(10s).has_value());
    stop = true;
    writer.join();
    written_before_kill += answered;
  }
  std::printf("settings kill loop: %d kills, %d settings writes answered before them\n", n,
              written_before_kill);
}

TEST(KillLoops, FourKSavesKilledAtRandomMoments) {
  Program p(3840, 2160);
  TestScreen screen;
  screen.show_pattern();
  StandInPrograms bin({"pw-play"});
  const std::string pictures = p.home() + "/Pictures";
  const std::string folder = pictures + "/Tessvanes";
  const std::map<std::string, std::optional<std::string>> env = {{"PATH", bin.path_env()},
                                                                 {"XDG_PICTURES_DIR", pictures}};
  const int n = kills();
  std::chrono::milliseconds save_time{0};
  int mid_save = 0;
  for (int i = 0; i <= n; ++i) {
    auto app = p.start({"--tool", "fullscreen"}, env);
    ASSERT_TRUE(wait_until(hook_ready, 30s)) << "start " << i << app->err();
    ASSERT_TRUE(wait_until([&] { return invoke("get_preview").ok; }, 60s)) << app->err();
    // Every image under a final name is whole; nothing of ours is left beside them.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      const std::string name = e.path().filename().string();
      EXPECT_EQ(name.rfind("Tessvane_", 0), 0u) << "start " << i << ": " << name;
      EXPECT_EQ(run_capture({"identify", "-format", "%wx%h", e.path().string()}), "3840x2160")
          << "start " << i << ": " << name << " is not a whole image";
    }
    if (i == n) break;

    const json args = {{"format", i % 2 ? "webp" : "png"}, {"saveAs", false}};
    if (i == 0) {
      // One save to the end first, for how long one takes.
      const auto start = Clock::now();
      PageAnswer saved = invoke("save_preview", args);
      ASSERT_TRUE(saved.ok) << saved.text;
      save_time = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      std::printf("one 4K save: %lld ms\n", static_cast<long long>(save_time.count()));
    }
    const auto files_before = files_starting(folder, "Tessvane_").size();
    std::thread saver([&] { (void)invoke("save_preview", args); });
    std::this_thread::sleep_for(random_delay(save_time));
    app->kill(SIGKILL);
    EXPECT_TRUE(app->wait(10s).has_value());
    saver.join();
    if (files_starting(folder, "Tessvane_").size() == files_before) ++mid_save;
  }
  std::printf("4K save kill loop: %d kills, %d of them before the image had its name\n", n,
              mid_save);
}

}  // namespace
}  // namespace tess::test
