// The installed xdg-desktop-portal with its GTK back end, started by a private session bus
// under Xvfb: the dialogs go through the real FileChooser and xdotool plays the user.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "harness/harness.hpp"
#include "linux/file_dialog.hpp"

namespace tess::file_dialog {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string describe(const Choice& choice) {
  if (!choice) return "error: " + choice.error();
  return choice->has_value() ? "path: " + (*choice)->native() : "cancelled";
}

std::string regex_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("()[]{}.*+?^$|\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Types `keys` into the window titled `title` once it shows; false when it never does, or
// when the dialog is still open 20 s later (it is then closed with Escape so that the
// waiting call ends and the test fails instead of hanging).
bool play_user(const std::string& title, const std::vector<std::vector<std::string>>& keys,
               const std::atomic<bool>& answered) {
  int status = -1;
  std::string id;
  test::wait_until(
      [&] {
        id = test::run_capture(
            {"xdotool", "search", "--onlyvisible", "--name", "^" + regex_escaped(title) + "$"},
            &status);
        id = id.substr(0, id.find('\n'));
        return status == 0 && !id.empty();
      },
      60s);
  if (id.empty()) return false;
  test::run_capture({"xdotool", "windowfocus", "--sync", id}, &status);
  for (const auto& step : keys) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), step.begin(), step.end());
    test::run_capture(argv, &status);
    if (status != 0) return false;
  }
  if (test::wait_until([&] { return answered.load(); }, 20s)) return true;
  test::run_capture({"xdotool", "key", "--window", id, "Escape"}, &status);
  test::run_capture({"xdotool", "windowfocus", id}, &status);
  test::run_capture({"xdotool", "key", "Escape"}, &status);
  return false;
}

class RealPortal : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/libexec/xdg-desktop-portal") ||
        !fs::exists("/usr/libexec/xdg-desktop-portal-gtk") || !test::has_program("xdotool")) {
      GTEST_SKIP() << "xdg-desktop-portal, its GTK back end or xdotool is not installed";
    }
  }

  test::TempDir home;
  // The bus hands its environment to the portal it starts: the display, a desktop whose
  // back end is GTK's, and a home of the test's own.
  test::XServer x{1280, 800};
  test::ScopedEnv env_home{"HOME", home.path()};
  test::ScopedEnv env_data{"XDG_DATA_HOME", home / "data"};
  test::ScopedEnv env_config{"XDG_CONFIG_HOME", home / "config"};
  test::ScopedEnv env_cache{"XDG_CACHE_HOME", home / "cache"};
  test::ScopedEnv env_desktop{"XDG_CURRENT_DESKTOP", "GNOME"};
  test::ScopedEnv env_backend{"GDK_BACKEND", "x11"};
  test::ScopedEnv env_settings{"GSETTINGS_BACKEND", "memory"};
  test::ScopedEnv env_vfs{"GIO_USE_VFS", "local"};
  test::ScopedEnv env_a11y{"NO_AT_BRIDGE", "1"};
  test::SessionBus bus;
  test::TempDir dir;
  FileDialogs dialogs{nullptr};
};

TEST_F(RealPortal, SaveFileAnswersTheTypedNameWithItsBlank) {
  fs::create_directories(dir / "shots");
  SaveDialog request{"Save (Tess)vane as", dir / "shots/Tessvanes", "Tessvane_1.png", "PNG", "png"};
  std::atomic<bool> played{false}, answered{false};
  std::thread user([&] {
    played = play_user(
        request.title,
        {{"key", "ctrl+a"}, {"type", "--delay", "20", "my shot.png"}, {"key", "Return"}}, answered);
  });
  Choice choice = dialogs.save_file(request);
  answered = true;
  user.join();
  ASSERT_TRUE(played);
  EXPECT_EQ(describe(choice), "path: " + (dir / "shots/my shot.png"));
}

// GTK's back end answers Escape with "ended otherwise"; the user only closed the dialog.
TEST_F(RealPortal, EscapeCancelsTheFolderChooser) {
  FolderDialog request{"Choose default save location", dir.path()};
  std::atomic<bool> played{false}, answered{false};
  std::thread user([&] { played = play_user(request.title, {{"key", "Escape"}}, answered); });
  Choice choice = dialogs.choose_folder(request);
  answered = true;
  user.join();
  ASSERT_TRUE(played);
  EXPECT_EQ(describe(choice), "cancelled");
}

}  // namespace
}  // namespace tess::file_dialog
