// The shortcut table rebuilt through the real X11 hotkey service.
#include "core/hotkey_table.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "harness/harness.hpp"
#include "linux/hotkeys.hpp"

namespace tess {
namespace {

using test::wait_until;
using namespace std::chrono_literals;

// The service's callback adds to the list while the test reads it, so each access holds the mutex.
struct Pressed {
  std::mutex mutex;
  std::vector<std::string> actions;
};

// Wires the service to the table as a program would: a pressed key is looked up in the table and
// the action found is recorded.
class HotkeyTableX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = hotkeys::open_service([this](const Hotkey& h, HotkeyState state) {
      // Without this, letting go of a key would be looked up and recorded as well.
      if (state != HotkeyState::Pressed) return;
      if (auto action = table.action_for(h)) {
        std::lock_guard lock(pressed.mutex);
        pressed.actions.push_back(*action);
      }
    });
    ASSERT_TRUE(opened) << opened.error();
    service = std::move(*opened);
  }
  // The callback uses table and pressed, so the service has to end before they do. Its place as
  // the last member gives the same order.
  void TearDown() override { service.reset(); }

  std::vector<std::string> actions_of(const std::vector<std::string>& keys) {
    // The lambda holds the lock just for this read. Kept any longer, it would block the callback
    // that has to record the keys sent below.
    const std::size_t before = [&] {
      std::lock_guard lock(pressed.mutex);
      return pressed.actions.size();
    }();
    for (const auto& k : keys) test::run_capture({"xdotool", "key", k});
    // Ends with a key that is always registered, so that the wait has an end to look for.
    test::run_capture({"xdotool", "key", "ctrl+alt+0"});
    // The size check matters from the second call on. If the list is {region, marker} from an
    // earlier call, its last entry is a marker before any new key has arrived; only a size above 2
    // shows that this call's marker came.
    wait_until(
        [&] {
          std::lock_guard lock(pressed.mutex);
          return !pressed.actions.empty() && pressed.actions.back() == "marker" &&
                 pressed.actions.size() > before;
        },
        5s);
    std::lock_guard lock(pressed.mutex);
    std::vector<std::string> out(pressed.actions.begin() + static_cast<long>(before),
                                 pressed.actions.end());
    // The marker only ends the wait. After a timeout it may be missing, and then what did arrive
    // is returned.
    if (!out.empty() && out.back() == "marker") out.pop_back();
    return out;
  }

  // Adds the marker as the last pair, so it also comes last in the table. The result holds the
  // reported problems; empty means none was reported.
  std::vector<std::string> refresh(std::vector<ShortcutPair> pairs) {
    pairs.push_back({"marker", "Ctrl+Alt+0"});
    std::vector<std::string> lines;
    table.refresh(*service, pairs, [&](const std::string& line) { lines.push_back(line); });
    return lines;
  }

  // Uses what lock() gives without a check, so it is meant for a table that was not poisoned.
  std::vector<std::string> actions_in_table() {
    std::vector<std::string> out;
    auto entries = table.lock();
    for (const auto& e : **entries) out.push_back(e.action);
    return out;
  }

  // Declared first: the display has to be up before SetUp opens the service on it.
  test::XServer x{320, 200};
  HotkeyTable table;
  Pressed pressed;
  std::unique_ptr<HotkeyService> service;
};

TEST_F(HotkeyTableX11, DefaultsRegisterInPairOrderAndEachKeyStartsItsAction) {
  EXPECT_EQ(refresh(shortcut_pairs(ShortcutSettings{})), std::vector<std::string>{});
  EXPECT_EQ(actions_in_table(),
            (std::vector<std::string>{"region", "fixed_region", "fullscreen", "color", "magnifier",
                                      "ruler", "marker"}));
  // The keys are sent in another order than the pairs, so the result has to come from the key and
  // not from the position in the table.
  EXPECT_EQ(actions_of({"ctrl+shift+4", "ctrl+shift+r", "ctrl+shift+1", "ctrl+shift+2",
                        "ctrl+shift+c", "ctrl+shift+m"}),
            (std::vector<std::string>{"fullscreen", "ruler", "region", "fixed_region", "color",
                                      "magnifier"}));
}

TEST_F(HotkeyTableX11, BadOrTakenTextsAreReportedAndTheOthersStillWork) {
  // A second service acts as the other program. It has to stay alive during the refresh, so that
  // Ctrl+Shift+2, the default of fixed_region, is still taken.
  auto holder = hotkeys::open_service([](const Hotkey&, HotkeyState) {});
  ASSERT_TRUE(holder);
  ASSERT_TRUE((*holder)->register_hotkey(*parse_hotkey("Ctrl+Shift+2")));
  ShortcutSettings s;
  s.region = "";
  s.color = "Ctrl+Space";
  const auto lines = refresh(shortcut_pairs(s));
  // One line for each shortcut that failed, in pair order: region, fixed_region, color. The first
  // has two blanks in a row because the quoted shortcut is empty.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Tessvane:  is not a usable shortcut (the shortcut is empty)",
                       "Tessvane: Ctrl+Shift+2 is already taken (another program has grabbed "
                       "this key combination)",
                       "Tessvane: Ctrl+Space is not a usable shortcut (unknown key \"Space\")",
                   }));
  EXPECT_EQ(actions_in_table(),
            (std::vector<std::string>{"fullscreen", "magnifier", "ruler", "marker"}));
  EXPECT_EQ(actions_of({"ctrl+shift+4", "ctrl+shift+m", "ctrl+shift+r"}),
            (std::vector<std::string>{"fullscreen", "magnifier", "ruler"}));
}

TEST_F(HotkeyTableX11, EqualShortcutsStartTheEarlierAction) {
  ShortcutSettings s;
  s.ruler = "Ctrl+Shift+1";  // the same as region
  // The double use is not reported. Region comes before ruler in the pairs, so the one key press
  // below starts region alone.
  EXPECT_EQ(refresh(shortcut_pairs(s)), std::vector<std::string>{});
  EXPECT_EQ(actions_of({"ctrl+shift+1"}), std::vector<std::string>{"region"});
}

TEST_F(HotkeyTableX11, ARefreshReleasesTheOldKeys) {
  ASSERT_TRUE(refresh(shortcut_pairs(ShortcutSettings{})).empty());
  ShortcutSettings s;
  s.region = "Alt+F3";
  ASSERT_TRUE(refresh(shortcut_pairs(s)).empty());
  // Three keys but two actions: the old Ctrl+Shift+1 no longer starts anything, Alt+F3 now starts
  // region, and the unchanged Ctrl+Shift+2 works as before.
  EXPECT_EQ(actions_of({"ctrl+shift+1", "alt+F3", "ctrl+shift+2"}),
            (std::vector<std::string>{"region", "fixed_region"}));
  // Freed on the server too: another client may take it now.
  auto other = hotkeys::open_service([](const Hotkey&, HotkeyState) {});
  ASSERT_TRUE(other);
  EXPECT_TRUE((*other)->register_hotkey(*parse_hotkey("Ctrl+Shift+1")));
  // The counterpart: the key that is in use now has to be refused to another client.
  EXPECT_FALSE((*other)->register_hotkey(*parse_hotkey("Alt+F3")));
}

TEST_F(HotkeyTableX11, APoisonedTableIsLeftAlone) {
  ASSERT_TRUE(refresh(shortcut_pairs(ShortcutSettings{})).empty());
  table.poison();
  ShortcutSettings s;
  s.region = "Alt+F3";
  // No line is reported either, not even for the marker that refresh adds.
  EXPECT_TRUE(refresh(shortcut_pairs(s)).empty());
  // Lookups find nothing any more, so key presses would not be recorded. That is why the rest of
  // the test asks through a second client which keys are held.
  EXPECT_FALSE(table.action_for(*parse_hotkey("Ctrl+Shift+1")));
  // Nothing was unregistered or registered: the old keys are still ours.
  auto other = hotkeys::open_service([](const Hotkey&, HotkeyState) {});
  ASSERT_TRUE(other);
  EXPECT_FALSE((*other)->register_hotkey(*parse_hotkey("Ctrl+Shift+1")));
  // Free, because the refresh after the poisoning never got to register it.
  EXPECT_TRUE((*other)->register_hotkey(*parse_hotkey("Alt+F3")));
}

}  // namespace
}  // namespace tess
