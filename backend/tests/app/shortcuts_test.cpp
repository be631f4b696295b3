// Global shortcuts in the real program on a real X server: a pressed shortcut starts its
// action, set_shortcut moves it, and a key another client holds is reported.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/command_hook_client.hpp"
#include "app/hotkey_probe.hpp"
#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "linux/hotkeys.hpp"

namespace tess::test {
namespace {

const char* kOverlayTitle = "\\(Tess\\)vane";

// A missing frames folder leaves the error code set and the loop empty, so the count is 0 and can
// be polled before the first capture.
std::size_t previews(const Program& p) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& f : std::filesystem::directory_iterator(p.cache_dir() + "/frames", ec))
    if (f.path().filename().string().starts_with("preview-")) ++n;
  return n;
}

// The title pattern may match other windows of the program too, so the size decides: only a window
// covering the whole 1920x1080 screen counts as the overlay.
bool overlay_visible(const Program& p) {
  for (const auto& size : p.visible_windows(kOverlayTitle))
    if (size == "1920x1080") return true;
  return false;
}

TEST(Shortcuts, KeysStartActionsAndSetShortcutMovesOne) {
  Program p;
  // The other client must hold Ctrl+Shift+2 before the program starts, so that the program's own
  // attempt fails and is reported. It stays in scope to the end of the test, which keeps the key
  // taken.
  auto holder = hotkey_client();
  ASSERT_TRUE(holder);
  ASSERT_TRUE(holder->register_hotkey(*parse_hotkey("Ctrl+Shift+2")));
  StandInPrograms bin({"pw-play"});
  auto app = p.start({"--minimized"}, {{"PATH", bin.path_env()}});
  ASSERT_TRUE(wait_until(
      [&] {
        return app->err().find(
                   "Tessvane: Ctrl+Shift+2 is already taken (another program has "
                   "grabbed this key combination)\n") != std::string::npos;
      },
      40s))
      << app->err();
  // The start writes the autostart entry once every shortcut is registered.
  ASSERT_TRUE(wait_until(
      [&] { return std::filesystem::exists(p.home() + "/config/autostart/tessvane.desktop"); },
      40s))
      << app->err();
  auto probe = hotkey_client();
  ASSERT_TRUE(probe);
  // Ctrl+Shift+2 is left out: the holder has it, so finding it taken would say nothing about the
  // program. The five others show that one refused key does not stop the rest from being
  // registered.
  for (const char* text :
       {"Ctrl+Shift+1", "Ctrl+Shift+4", "Ctrl+Shift+C", "Ctrl+Shift+M", "Ctrl+Shift+R"})
    EXPECT_TRUE(held_elsewhere(*probe, text)) << text;

  run_capture({"xdotool", "key", "ctrl+shift+4"});
  EXPECT_TRUE(wait_until([&] { return previews(p) == 1; }, 40s)) << app->err();

  // The duration is only printed; no limit is checked.
  const auto asked = std::chrono::steady_clock::now();
  PageAnswer moved =
      invoke("set_shortcut", {{"action", "region"}, {"shortcut", "Ctrl+Alt+5"}}, "main");
  // The refresh runs inside the command, gsettings runs included.
  std::printf("set_shortcut answered after %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - asked)
                                         .count()));
  ASSERT_TRUE(moved.ok) << moved.text;
  EXPECT_EQ(moved.json()["shortcuts"]["region"], "Ctrl+Alt+5");
  // These checks need no waiting, because the keys have already been exchanged when the command
  // answers.
  EXPECT_FALSE(held_elsewhere(*probe, "Ctrl+Shift+1")) << "the old key is still grabbed";
  EXPECT_TRUE(held_elsewhere(*probe, "Ctrl+Alt+5"));
  EXPECT_TRUE(held_elsewhere(*probe, "Ctrl+Shift+4")) << "the others stay registered";

  run_capture({"xdotool", "key", "ctrl+alt+5"});
  EXPECT_TRUE(wait_until([&] { return overlay_visible(p); }, 40s)) << app->err();
  // Opening the overlay saves nothing, so the count is still the one from Ctrl+Shift+4.
  EXPECT_EQ(previews(p), 1u);
  EXPECT_EQ(app->err().find("is not a usable shortcut"), std::string::npos) << app->err();
}

// Only the newline is cut. gsettings prints strings with their quotes, so expected values carry
// them too, as in '<Alt>F7'.
std::string gsettings_get(const std::string& schema, const std::string& key) {
  std::string out = run_capture({"gsettings", "get", schema, key});
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

const std::string kEntries = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
// This schema has no fixed path, so gsettings needs one after the colon, beginning and ending with
// a slash.
const std::string kEntry = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:";

TEST(Shortcuts, GnomeUnderWaylandGetsKeybindingsThatRunTheProgram) {
  // The newline in the search makes the name end there, so the longer custom-keybinding schema
  // alone does not satisfy it.
  if (run_capture({"gsettings", "list-schemas"})
          .find("org.gnome.settings-daemon.plugins.media-keys\n") == std::string::npos)
    GTEST_SKIP() << "the media-keys schema is not installed";
  Program p;
  // These two set the test's own environment, which its gsettings calls inherit. They must read
  // the same key file that the program writes, and the desktop's real settings stay out of it.
  ScopedEnv backend("GSETTINGS_BACKEND", "keyfile");
  ScopedEnv config("XDG_CONFIG_HOME", p.home() + "/config");
  auto app = p.start({"--minimized"}, {{"XDG_SESSION_TYPE", "wayland"},
                                       {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"},
                                       {"GSETTINGS_BACKEND", "keyfile"}});
  ASSERT_TRUE(wait_until(
      [&] {
        return gsettings_get("org.gnome.settings-daemon.plugins.media-keys", "custom-keybindings")
                   .find("tessvane-ruler") != std::string::npos;
      },
      40s))
      << app->err();
  const std::string region = kEntry + kEntries + "tessvane-region/";
  EXPECT_EQ(gsettings_get(region, "binding"), "'<Control><Shift>1'");
  ASSERT_TRUE(wait_until(hook_ready, 30s)) << app->err();
  // The inner single quotes keep a program path with spaces as one shell word. As the value
  // contains single quotes, gsettings prints it in double quotes.
  EXPECT_EQ(gsettings_get(region, "command"), "\"'" + program_path() + "' --tool region\"");

  PageAnswer moved = invoke("set_shortcut", {{"action", "region"}, {"shortcut", "Alt+F7"}}, "main");
  ASSERT_TRUE(moved.ok) << moved.text;
  EXPECT_EQ(gsettings_get(region, "binding"), "'<Alt>F7'");
  // That text belongs to the notice for desktops without keybindings support, which GNOME must not
  // get.
  EXPECT_EQ(app->err().find("no shortcut API"), std::string::npos) << app->err();
}

TEST(Shortcuts, OtherWaylandDesktopsGetANoticeAtEveryRefresh) {
  Program p;
  auto app =
      p.start({"--minimized"}, {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "sway"}});
  const std::string notice =
      "Tessvane: this Wayland session has no shortcut API. Bind `quorvel-tessvane --tool "
      "<action>` in your desktop's keyboard settings.\n";
  // Each call reads standard error afresh and counts every copy of the notice, so a repeated one
  // is told from a single one.
  auto count = [&] {
    const std::string err = app->err();
    std::size_t n = 0;
    for (auto at = err.find(notice); at != std::string::npos; at = err.find(notice, at + 1)) ++n;
    return n;
  };
  ASSERT_TRUE(wait_until([&] { return count() == 1; }, 40s)) << app->err();
  ASSERT_TRUE(wait_until(hook_ready, 30s)) << app->err();
  PageAnswer moved =
      invoke("set_shortcut", {{"action", "color"}, {"shortcut", "Ctrl+Alt+P"}}, "main");
  ASSERT_TRUE(moved.ok) << moved.text;
  // One notice came from the start and one from the refresh inside set_shortcut, so exactly two
  // are there once it has answered.
  EXPECT_EQ(count(), 2u) << app->err();
  // No key was grabbed: another client still gets them all.
  auto probe = hotkey_client();
  ASSERT_TRUE(probe);
  // One is a key the program grabs at start in an X session, the other the key just set, so both
  // the start and the refresh are covered.
  for (const char* text : {"Ctrl+Shift+1", "Ctrl+Alt+P"})
    EXPECT_FALSE(held_elsewhere(*probe, text)) << text;
}

}  // namespace
}  // namespace tess::test
