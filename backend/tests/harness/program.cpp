/*
 * Runs the built program in a throwaway home and watches it from outside, through the X server and
 * the session bus. The X server and bus members set DISPLAY and DBUS_SESSION_BUS_ADDRESS for the
 * test process when they are constructed, and the queries made here through dbus-send and xdotool
 * depend on both. The starter gives the child that home and drops variables of the surrounding
 * session, and the queries then turn the tools' printed text into plain answers.
 */
#include "harness/program.hpp"

#include <sys/stat.h>

#include <sstream>

namespace tess::test {

Program::Program(int screen_width, int screen_height) : x(screen_width, screen_height) {
  // Only the parent config folder is made; the program's own folder below it and the cache folder
  // are left absent, as on a first start.
  mkdir((home_.path() + "/config").c_str(), 0700);
}

std::unique_ptr<Child> Program::start(const std::vector<std::string>& args,
                                      std::map<std::string, std::optional<std::string>> env) {
  std::vector<std::string> argv{program_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  // emplace keeps a key that is already there, so a value passed by the caller wins: with HOME
  // given in env, this line changes nothing.
  env.emplace("HOME", home_.path());
  env.emplace("XDG_CONFIG_HOME", home_.path() + "/config");
  env.emplace("XDG_CACHE_HOME", home_.path() + "/cache");
  env.emplace("XDG_RUNTIME_DIR", std::nullopt);
  env.emplace("WAYLAND_DISPLAY", std::nullopt);
  env.emplace("XDG_SESSION_TYPE", std::nullopt);
  env.emplace("GDK_BACKEND", std::nullopt);
  env.emplace("NO_AT_BRIDGE", "1");
  return std::make_unique<Child>(argv, env);
}

bool Program::instance_running() const {
  int status = 0;
  std::string out = run_capture(
      {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
       "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:com.quorvel.tessvane"},
      &status);
  // dbus-send prints the reply with its type, hence "boolean true". A call that fails counts as
  // not running.
  return status == 0 && out.find("boolean true") != std::string::npos;
}

std::vector<std::string> Program::visible_windows(const std::string& title) const {
  // The title goes into a regular expression, so callers must escape special characters, as
  // main_window_visible does with the parentheses.
  std::string ids = search_visible_windows("^" + title + "$");
  std::vector<std::string> sizes;
  std::istringstream in(ids);
  std::string id;
  while (in >> id) {
    std::string geo = run_capture({"xdotool", "getwindowgeometry", id});
    auto at = geo.find("Geometry: ");
    // The 10 is the length of "Geometry: ", so a line "Geometry: 460x700" yields "460x700". Output
    // without that label adds no entry.
    if (at != std::string::npos) sizes.push_back(geo.substr(at + 10, geo.find('\n', at) - at - 10));
  }
  return sizes;
}

bool Program::main_window_visible() const {
  for (const auto& size : visible_windows("\\(Tess\\)vane"))
    if (size == "460x700") return true;
  return false;
}

std::string default_settings_file() {
  // The text has no line break after the last brace, and the key order counts in a byte
  // comparison.
  return "{\n"
         "  \"language\": \"en\",\n"
         "  \"shortcuts\": {\n"
         "    \"region\": \"Ctrl+Shift+1\",\n"
         "    \"fixed_region\": \"Ctrl+Shift+2\",\n"
         "    \"fullscreen\": \"Ctrl+Shift+4\",\n"
         "    \"color\": \"Ctrl+Shift+C\",\n"
         "    \"magnifier\": \"Ctrl+Shift+M\",\n"
         "    \"ruler\": \"Ctrl+Shift+R\"\n"
         "  },\n"
         "  \"capture_sound\": \"shutter\",\n"
         "  \"selection_width\": 440,\n"
         "  \"selection_height\": 440,\n"
         "  \"format\": \"png\",\n"
         "  \"autostart\": true,\n"
         "  \"ruler_horizontal\": true,\n"
         "  \"ruler_length\": 820,\n"
         "  \"ruler_thickness\": 64,\n"
         "  \"ruler_ppi\": 96.0,\n"
         "  \"ruler_compacted\": true,\n"
         "  \"ruler_readout_fit\": true,\n"
         "  \"ruler_slimmed\": true,\n"
         "  \"ruler_top_unit\": \"cm\",\n"
         "  \"ruler_bottom_unit\": \"px\",\n"
         "  \"last_save_dir\": null\n"
         "}";
}

}  // namespace tess::test
