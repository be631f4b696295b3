/*
 * Builds the tray menu as a flat list, picking the language of each label from the settings and
 * placing the shortcut text behind a tab.
 */
#include "core/tray_menu.hpp"

namespace tess {

std::vector<TrayMenuEntry> tray_menu_entries(const Settings& settings) {
  const bool nl = settings.language == "nl";
  const ShortcutSettings& s = settings.shortcuts;
  auto item = [](std::string id, std::string label) {
    return TrayMenuEntry{false, std::move(id), std::move(label)};
  };
  // With language "nl" and s.color "F8" the color item reads "Kleurkiezer\tF8"; an empty shortcut
  // still leaves the tab.
  auto hinted = [&](std::string id, const char* en, const char* dutch, const std::string& keys) {
    return item(std::move(id), std::string(nl ? dutch : en) + "\t" + keys);
  };
  const TrayMenuEntry sep{true, {}, {}};
  // The item ids are the strings draw_menu_item() compares with; an id changed only here would get
  // a picture of bare ground.
  return {
      item("open", nl ? "(Tess)vane openen" : "Open (Tess)vane"),
      sep,
      hinted("variable", "Region (2 clicks)", "Regio (2 klikken)", s.region),
      hinted("region", "Fixed region", "Vaste regio", s.fixed_region),
      hinted("full", "Fullscreen", "Fullscreen", s.fullscreen),
      sep,
      hinted("color", "Color Picker", "Kleurkiezer", s.color),
      hinted("magnifier", "Magnifier", "Vergrootglas", s.magnifier),
      hinted("ruler", "Pixel Ruler", "Pixel Ruler", s.ruler),
      sep,
      item("quit", nl ? "Afsluiten" : "Quit"),
  };
}

}  // namespace tess
