// Input: a command name, a line feed, the arguments' JSON text. Every argument shape
// of the command table is registered with a body that checks what it was given.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/dispatcher.hpp"

namespace {

using tess::Answer;
using Json = nlohmann::ordered_json;
using Text = std::string;
using U32 = std::uint32_t;

Answer null_answer() {
  return Answer(Json(nullptr));
}

// Commands with the same argument shape share one body, since the decoding is what gets exercised.
// The bodies touch no application state, so one table can serve every input.
tess::Dispatcher make_dispatcher() {
  tess::Dispatcher d;
  for (const char* name : {"is_snap", "get_settings", "show_ruler", "get_capture", "get_preview",
                           "reopen_main", "copy_capture", "minimize_main", "open_save_folder",
                           "choose_save_directory", "open_tessvane_website"}) {
    d.add<>(name, {}, [] { return null_answer(); });
  }
  // The first entry spells out std::pair so that the loop can deduce the list's type; the braces
  // after it convert to that type.
  for (auto [name, key] : {std::pair{"copy_text", "text"},
                           {"start_tool", "mode"},
                           {"set_format", "format"},
                           {"set_language", "language"},
                           {"close_window", "label"},
                           {"set_capture_sound", "sound"}}) {
    // Echoes the decoded text, so that the JSON check on the answer also covers strings taken from
    // the input.
    d.add<Text>(name, {key}, [](Text t) { return Answer(Json(t)); });
  }
  d.add<bool>("set_autostart", {"enabled"}, [](bool) { return null_answer(); });
  d.add<Text, bool>("save_preview", {"format", "saveAs"}, [](Text, bool) { return null_answer(); });
  d.add<Text, Text>("set_shortcut", {"action", "shortcut"},
                    [](Text, Text) { return null_answer(); });
  d.add<bool, U32, U32, double, Text, Text>(
      "resize_ruler", {"horizontal", "length", "thickness", "ppi", "topUnit", "bottomUnit"},
      [](bool, U32, U32, double ppi, Text, Text) {
        if (ppi != ppi) std::abort();  // decoding never yields NaN
        return null_answer();
      });
  d.add<double, double>("show_ruler_settings", {"x", "y"},
                        [](double, double) { return null_answer(); });
  for (const char* name : {"remember_ruler_size", "update_selection_size"}) {
    d.add<U32, U32>(name, {"width", "height"}, [](U32, U32) { return null_answer(); });
  }
  d.add<tess::RegionRect>("complete_region", {"rect"}, [](tess::RegionRect r) {
    return Answer(Json::array({r.x, r.y, r.width, r.height}));
  });
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built at the first input and const from then on.
  static const tess::Dispatcher dispatcher = make_dispatcher();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first line feed splits the input: "copy_text\n{}" gives the name "copy_text" and the
  // arguments "{}". Without one, the whole input is the name.
  const std::size_t line = input.find('\n');
  const std::string_view name = input.substr(0, line);
  // npos + 1 wraps to 0, so without this test an input lacking a line feed would be its own
  // arguments too.
  const std::string_view args =
      line == std::string_view::npos ? std::string_view() : input.substr(line + 1);

  const auto call = tess::CommandArgs::from_json(args);
  // The tree reader accepts exactly what the JSON library accepts, short of deep nesting.
  const bool valid = Json::accept(args);
  // Exactly one of "malformed" and "valid" may hold, so equal values mean that the two readers
  // disagree. The one disagreement let through is valid JSON refused for its nesting; malformed()
  // has a value there, so reading it is sound.
  if (call.malformed().has_value() == valid &&
      !(valid && call.malformed()->find("recursion limit") != std::string::npos)) {
    std::abort();
  }

  auto answer = dispatcher.dispatch(name, call);
  // An unknown name must give this exact text whatever the arguments are, malformed ones included.
  if (!dispatcher.handles(name)) {
    if (answer || answer.error() != "Command " + std::string(name) + " not found") std::abort();
    return 0;
  }
  if (answer) {
    // A success answer is JSON that parses back.
    if (!Json::accept(*answer)) std::abort();
  } else if (answer.error().empty()) {
    // A refusal has to say why.
    std::abort();
  }
  return 0;
}
