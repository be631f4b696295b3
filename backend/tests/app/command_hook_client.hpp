// Calls page commands in the running program through its test-build hook on the session bus,
// and small helpers the process-level tests share.
#pragma once

#include <gio/gio.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "harness/harness.hpp"
#include "harness/program.hpp"
#include "harness/screen_shot.hpp"
#include "testhook/command_hook.hpp"

namespace tess::test {

// What a page would get: the JSON answer, or the text its promise is rejected with.
struct PageAnswer {
  bool ok = false;
  std::string text;
  nlohmann::json json() const { return nlohmann::json::parse(text); }
};

inline GDBusConnection* connect_bus() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  return g_dbus_connection_new_for_address_sync(address ? address : "", flags, nullptr, nullptr,
                                                nullptr);
}

// Calls a method of the hook; the answer text or the error it was refused with.
inline PageAnswer call_hook(const char* method, GVariant* parameters) {
  GDBusConnection* bus = connect_bus();
  if (!bus) {
    g_variant_unref(g_variant_ref_sink(parameters));
    return {false, "<no bus>"};
  }
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, testhook::kBusName, testhook::kObjectPath, testhook::kInterface, method, parameters,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, &error);
  PageAnswer answer;
  if (reply) {
    const char* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    answer = {true, text};
    g_variant_unref(reply);
  } else {
    g_dbus_error_strip_remote_error(error);
    answer = {false, error->message};
    g_error_free(error);
  }
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return answer;
}

// Calls `command` with `args` as the window `label` would.
inline PageAnswer invoke(const std::string& command,
                         const nlohmann::json& args = nlohmann::json::object(),
                         const std::string& label = "preview") {
  return call_hook("Invoke",
                   g_variant_new("(sss)", label.c_str(), command.c_str(), args.dump().c_str()));
}

// Runs `script` in the page of the window `label`: its completion value as JSON text, or the
// page's exception text.
inline PageAnswer evaluate(const std::string& label, const std::string& script) {
  return call_hook("Evaluate", g_variant_new("(ss)", label.c_str(), script.c_str()));
}

// True once the page of the window `label` has called `command` (the hook records a page's
// call on the UI thread as it runs it).
inline bool page_called(const std::string& label, const std::string& command) {
  PageAnswer a = call_hook("PageCalls", nullptr);
  if (!a.ok) return false;
  for (const auto& call : nlohmann::json::parse(a.text))
    if (call == nlohmann::json{label, command}) return true;
  return false;
}

// Milliseconds since the epoch: the clock of a page's performance.timeOrigin.
inline long long epoch_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// `kToolStarted` holds in the overlay's page once it runs its tool: the frozen screen is drawn and
// its listeners are in place. What the screen shows can't tell: a window mapped before its page has
// loaded still shows what was there before it, or its own background. Only a page loaded at `since`
// (epoch_ms) or later counts: the overlay of an earlier run can still answer while it closes.
inline constexpr const char* kToolStarted = "typeof toolStarted !== 'undefined' && toolStarted";
inline PageAnswer tool_state(long long since = 0) {
  return evaluate("capture", std::string(kToolStarted) +
                                 " && performance.timeOrigin >= " + std::to_string(since));
}
inline bool tool_running(long long since = 0) {
  PageAnswer a = tool_state(since);
  return a.ok && a.text == "true";
}

// True once the hook serves calls (the program's setup has run).
inline bool hook_ready() {
  int status = 0;
  std::string out =
      run_capture({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                   "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                   std::string("string:") + testhook::kBusName},
                  &status);
  return status == 0 && out.find("boolean true") != std::string::npos;
}

// Stand-in programs in a folder put first on PATH: each appends its arguments, one line a
// call, to "<name>.calls" beside it and exits 0.
class StandInPrograms {
 public:
  explicit StandInPrograms(const std::vector<std::string>& names) {
    for (const auto& name : names) {
      const std::string file = dir_ / name;
      write_file(file, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$0.calls\"\n");
      chmod(file.c_str(), 0755);
    }
  }
  std::string path_env() const {
    const char* path = getenv("PATH");
    return dir_.path() + ":" + (path ? path : "/usr/bin:/bin");
  }
  // The argument lines of every call so far.
  std::vector<std::string> calls(const std::string& name) const {
    std::vector<std::string> lines;
    std::ifstream in(dir_ / (name + ".calls"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  TempDir dir_;
};

// Files in `dir` whose names start with `prefix`, sorted.
inline std::vector<std::string> files_starting(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

// An image file decoded by ImageMagick: "WIDTHxHEIGHT" and RGBA bytes.
struct Decoded {
  std::string size;
  std::string rgba;
};
inline Decoded decode_with_imagemagick(const std::string& path) {
  Decoded d;
  d.size = run_capture({"identify", "-format", "%wx%h", path});
  d.rgba = run_capture({"convert", path, "-depth", "8", "rgba:-"});
  return d;
}

// "X,Y WIDTHxHEIGHT" of each visible window titled exactly `title` (a regular expression).
inline std::vector<std::string> window_places(const std::string& title) {
  std::vector<std::string> out;
  std::istringstream ids(search_visible_windows("^" + title + "$"));
  for (std::string id; ids >> id;) {
    std::string geo = run_capture({"xdotool", "getwindowgeometry", id});
    auto pos = geo.find("Position: ");
    auto size = geo.find("Geometry: ");
    if (pos == std::string::npos || size == std::string::npos) continue;
    std::string at = geo.substr(pos + 10, geo.find(' ', pos + 10) - pos - 10);
    out.push_back(at + " " + geo.substr(size + 10, geo.find('\n', size) - size - 10));
  }
  return out;
}

// Keeps a picture of the screen for a person to look at when TESS_SCREENSHOTS names a folder.
inline void keep_screenshot(const std::string& name) {
  if (const char* dir = getenv("TESS_SCREENSHOTS"))
    save_screen(std::string(dir) + "/" + name + ".png");
}

}  // namespace tess::test
