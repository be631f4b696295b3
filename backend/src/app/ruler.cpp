/*
 * Opens, raises and reshapes two undecorated tool windows, found by the labels "ruler" and
 * "ruler-settings". The show commands only queue a pool task; the task looks its window up and
 * either raises it or builds it hidden and then shows it. A resize goes through the shared
 * SettingsState first and touches the live window afterwards, so the stored shape is what both a
 * resize and the next open work from.
 */
#include "app/ruler.hpp"

#include <cstdio>

#include "app/windows.hpp"
#include "core/ruler_geometry.hpp"
#include "core/settings_file.hpp"
#include "core/settings_state.hpp"

namespace tess::app {
namespace {

// Options common to both windows. The size is left to the caller, and the window starts hidden so
// that it can be placed before it is first seen.
shell::WindowOptions tool_window(const char* label, const char* page, const char* title) {
  shell::WindowOptions o;
  o.label = label;
  o.page = page;
  o.title = title;
  o.visible = false;
  o.transparent = true;
  o.decorations = false;
  o.always_on_top = true;
  o.skip_taskbar = true;
  // A maximised ruler or card would be taken for a size the user chose: the ruler page stores
  // its window size as the ruler's length and thickness.
  o.maximizable = false;
  return o;
}

}  // namespace

// A ruler that already exists is only raised and keeps its present size; the stored settings are
// read just for a new one. The first step that fails ends the call with its error.
Status open_ruler_window(shell::App app) {
  if (auto ruler = app.window("ruler")) {
    // Both setters take a bool, so one loop over member pointers turns each on again at every
    // raise.
    for (auto step : {&shell::Window::set_skip_taskbar, &shell::Window::set_always_on_top})
      if (auto s = ((*ruler).*step)(true); !s) return s;
    if (auto s = ruler->unminimize(); !s) return s;
    if (auto s = ruler->show(); !s) return s;
    if (auto s = ruler->set_focus(); !s) return s;
    activate(*ruler);
    return {};
  }
  Settings settings;
  {
    // The lock covers only the copy, so building the window below does not hold up other users of
    // the settings. SettingsState has to be registered by then, which setup_app does before it
    // starts its tasks.
    auto lock = app.state().try_get<SettingsState>()->lock();
    if (!lock) return fail(kSettingsLocked);
    settings = **lock;
  }
  auto o = tool_window("ruler", "ruler.html", "(Tess)vane Pixel Ruler");
  const auto size = ruler::ruler_inner_size(settings.ruler_horizontal, settings.ruler_length,
                                            settings.ruler_thickness);
  // The minimum depends on the orientation alone, while the inner size also takes the stored
  // length and thickness.
  const auto min = ruler::ruler_min_size(settings.ruler_horizontal);
  o.width = size.width;
  o.height = size.height;
  o.min_size = {{min.width, min.height}};
  o.centered = true;
  auto ruler = app.build_window(std::move(o));
  if (!ruler) return std::move(ruler).take_error();
  if (auto s = ruler->show(); !s) return s;
  if (auto s = ruler->set_focus(); !s) return s;
  activate(*ruler);
  return {};
}

// The card is placed relative to the ruler, so without a ruler window the call fails before
// anything is built.
Status open_ruler_settings_window(shell::App app, double x, double y) {
  auto ruler = app.window("ruler");
  if (!ruler) return fail("Ruler is missing");
  auto scale = ruler->scale_factor();
  auto origin = ruler->outer_position();
  auto monitor = ruler->current_monitor();
  // The monitor query can fail or can succeed with no monitor, hence the double test; in both
  // cases the area stays empty.
  std::optional<ruler::Area> area;
  if (monitor && *monitor)
    area = ruler::Area{(*monitor)->x, (*monitor)->y, (*monitor)->width, (*monitor)->height};
  // Failed queries do not stop the card: the origin falls back to a default Point and the scale to
  // 1.0.
  const auto at = ruler::card_position(origin ? ruler::Point{origin->x, origin->y} : ruler::Point{},
                                       scale ? *scale : 1.0, x, y, area);
  const shell::PhysicalPosition pos{at.x, at.y};

  // An existing card is moved before it is shown, so it does not appear at its previous place
  // first.
  if (auto card = app.window("ruler-settings")) {
    if (auto s = card->set_position(pos); !s) return s;
    if (auto s = card->show(); !s) return s;
    if (auto s = card->unminimize(); !s) return s;
    if (auto s = card->set_focus(); !s) return s;
    activate(*card);
    return {};
  }
  auto o = tool_window("ruler-settings", "ruler-settings.html", "(Tess)vane Pixel Ruler Settings");
  o.width = ruler::kCardSize.width;
  o.height = ruler::kCardSize.height;
  auto card = app.build_window(std::move(o));
  if (!card) return std::move(card).take_error();
  // Placed while still hidden and once more after show. A failure here ends the call, a failure of
  // the second placement is ignored.
  if (auto s = card->set_position(pos); !s) return s;
  if (auto s = card->show(); !s) return s;
  (void)card->set_position(pos);
  if (auto s = card->set_focus(); !s) return s;
  activate(*card);
  return {};
}

void open_ruler_task(shell::App app) {
  if (auto s = open_ruler_window(app); !s)
    std::fprintf(stderr, "Tessvane Pixel Ruler: %s\n", s.error().c_str());
}

// Returns before the window exists, so the caller learns nothing of a failure; it goes to standard
// error.
void show_ruler(shell::App app) {
  app.spawn_blocking([app] { open_ruler_task(app); });
}

void show_ruler_settings(shell::App app, double x, double y) {
  app.spawn_blocking([app, x, y] {
    if (auto s = open_ruler_settings_window(app, x, y); !s)
      std::fprintf(stderr, "Tessvane Pixel Ruler settings: %s\n", s.error().c_str());
  });
}

// Limits the requested shape, saves it, then queues the window change. The returned settings hold
// the limited values, which may differ from the arguments, and success means they were saved, not
// that the window has changed yet.
Result<Settings> resize_ruler(shell::App app, bool horizontal, std::uint32_t length,
                              std::uint32_t thickness, double ppi, const std::string& top_unit,
                              const std::string& bottom_unit) {
  auto limited = ruler::limited_shape({horizontal, length, thickness, ppi, top_unit, bottom_unit});
  if (!limited) return std::move(limited).take_error();
  const ruler::Shape shape = std::move(*limited);
  Settings copy;
  {
    // Held through the write as well, so that two resizes cannot store their values in one order
    // and write the file in another.
    auto lock = app.state().try_get<SettingsState>()->lock();
    if (!lock) return fail(kSettingsTemporarilyLocked);
    Settings& s = **lock;
    s.ruler_horizontal = shape.horizontal;
    s.ruler_length = shape.length;
    s.ruler_thickness = shape.thickness;
    s.ruler_ppi = shape.ppi;
    s.ruler_top_unit = shape.top_unit;
    s.ruler_bottom_unit = shape.bottom_unit;
    if (auto w = persist_settings(s); !w) return std::move(w).take_error();
    copy = s;
  }
  // The shape is captured by value because this function returns before the task runs. With no
  // ruler open the task does nothing, and the saved shape applies at the next open.
  app.spawn_blocking([app, shape]() mutable {
    auto ruler = app.window("ruler");
    if (!ruler) return;
    const auto size = ruler::ruler_inner_size(shape.horizontal, shape.length, shape.thickness);
    // The build's minimum belongs to the build's orientation; kept, it would hold a ruler
    // turned upright at 240 wide instead of its thickness.
    const auto min = ruler::ruler_min_size(shape.horizontal);
    (void)ruler->set_min_size(min.width, min.height);
    (void)ruler->set_size(size.width, size.height);
    (void)ruler->eval("location.reload()");
  });
  return copy;
}

}  // namespace tess::app
