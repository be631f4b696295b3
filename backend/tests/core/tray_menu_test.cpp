/*
 * Turns the tray menu built for a Settings into one string per entry and compares it with the
 * expected list, so that order, separators, ids, texts and shortcut hints are checked together.
 */
#include "core/tray_menu.hpp"

#include <gtest/gtest.h>

namespace tess {
namespace {

std::vector<std::string> labels(const Settings& s) {
  std::vector<std::string> out;
  // A separator shows as --- whatever id or label it carries, so those two fields are not checked
  // for it.
  for (const auto& e : tray_menu_entries(s)) out.push_back(e.separator ? "---" : e.id + "=" + e.label);
  return out;
}

TEST(TrayMenu, EnglishDefaultsCarryTheHints) {
  const std::vector<std::string> want = {
      "open=Open (Tess)vane", "---",
      "variable=Region (2 clicks)\tCtrl+Shift+1", "region=Fixed region\tCtrl+Shift+2",
      "full=Fullscreen\tCtrl+Shift+4", "---",
      "color=Color Picker\tCtrl+Shift+C", "magnifier=Magnifier\tCtrl+Shift+M",
      "ruler=Pixel Ruler\tCtrl+Shift+R", "---", "quit=Quit"};
  EXPECT_EQ(labels(Settings{}), want);
}

TEST(TrayMenu, DutchOnlyForExactlyNl) {
  // Another case, a region suffix, a trailing space and an empty code all give English. The first
  // entry differs between the two languages, so it is enough to tell them apart.
  for (const char* lang : {"NL", "nl-BE", "nl ", "", "de"}) {
    Settings s;
    s.language = lang;
    EXPECT_EQ(labels(s)[0], "open=Open (Tess)vane") << lang;
  }
  Settings s;
  s.language = "nl";
  s.shortcuts.color = "";  // an empty shortcut still gets its tab
  const std::vector<std::string> want = {
      "open=(Tess)vane openen", "---",
      "variable=Regio (2 klikken)\tCtrl+Shift+1", "region=Vaste regio\tCtrl+Shift+2",
      "full=Fullscreen\tCtrl+Shift+4", "---", "color=Kleurkiezer\t",
      "magnifier=Vergrootglas\tCtrl+Shift+M", "ruler=Pixel Ruler\tCtrl+Shift+R", "---",
      "quit=Afsluiten"};
  EXPECT_EQ(labels(s), want);
}

}  // namespace
}  // namespace tess
