// The commands of the capture overlay, the preview workspace and the ruler.
#include "app/export.hpp"
#include "app/pipeline.hpp"
#include "app/ruler.hpp"
#include "app/tools.hpp"

namespace tess::app {
namespace {

using nlohmann::ordered_json;

// The error or the JSON leaves by move, so the tree isn't copied and r is spent afterwards.
Answer answer(Result<ordered_json> r) {
  if (!r) return std::move(r).take_error();
  return std::move(r).value();
}

// A command with nothing to report still answers a value: success becomes JSON null, and an error
// passes through unchanged.
Answer null_or(Status s) {
  if (!s) return std::move(s).take_error();
  return ordered_json(nullptr);
}

}  // namespace

// The handlers hold app by value because they run after this call has returned. Where a command
// takes arguments, its template types, argument names and lambda parameters are paired by
// position, so they must change together.
void register_tool_commands(Dispatcher& d, shell::App app) {
  d.add<>("get_capture", {}, [app] { return answer(get_capture(app)); });
  d.add<RegionRect>("complete_region", {"rect"},
                    [app](RegionRect r) { return null_or(complete_region(app, r)); });
  d.add<>("get_preview", {}, [app] { return answer(get_preview(app)); });
  d.add<std::string, bool>("save_preview", {"format", "saveAs"},
                           [app](std::string format, bool save_as) {
                             return answer(save_preview(app, format, save_as));
                           });
  d.add<>("copy_capture", {}, [app] { return null_or(copy_capture(app)); });
  d.add<>("choose_save_directory", {}, [app] { return answer(choose_save_directory(app)); });
  d.add<>("open_save_folder", {}, [app] { return null_or(open_save_folder(app)); });
  // Nothing is read back from show_ruler; the page gets null once the call returns.
  d.add<>("show_ruler", {}, [app] {
    show_ruler(app);
    return Answer(ordered_json(nullptr));
  });
  d.add<double, double>("show_ruler_settings", {"x", "y"}, [app](double x, double y) {
    show_ruler_settings(app, x, y);
    return Answer(ordered_json(nullptr));
  });
  // Answers through settings_answer, where the other ruler commands answer null.
  d.add<bool, std::uint32_t, std::uint32_t, double, std::string, std::string>(
      "resize_ruler", {"horizontal", "length", "thickness", "ppi", "topUnit", "bottomUnit"},
      [app](bool h, std::uint32_t l, std::uint32_t t, double ppi, std::string top,
            std::string bottom) { return settings_answer(resize_ruler(app, h, l, t, ppi, top, bottom)); });
}

}  // namespace tess::app
