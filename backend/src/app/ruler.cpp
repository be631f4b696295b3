#include "app/ruler.hpp"

#include <cstdio>

#include "app/windows.hpp"
#include "core/ruler_geometry.hpp"
#include "core/settings_file.hpp"
#include "core/settings_state.hpp"

namespace tess::app {
namespace {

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
  return o;
}

}  // namespace

Status open_ruler_window(shell::App app) {
  if (auto ruler = app.window("ruler")) {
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
    auto lock = app.state().try_get<SettingsState>()->lock();
    if (!lock) return fail(kSettingsLocked);
    settings = **lock;
  }
  auto o = tool_window("ruler", "ruler.html", "(Tess)vane Pixel Ruler");
  const double length = settings.ruler_length, thickness = settings.ruler_thickness;
  o.width = settings.ruler_horizontal ? length : thickness;
  o.height = settings.ruler_horizontal ? thickness : length;
  o.min_size = settings.ruler_horizontal ? std::pair{240.0, 44.0} : std::pair{44.0, 240.0};
  o.centered = true;
  auto ruler = app.build_window(std::move(o));
  if (!ruler) return std::move(ruler).take_error();
  if (auto s = ruler->show(); !s) return s;
  if (auto s = ruler->set_focus(); !s) return s;
  activate(*ruler);
  return {};
}

Status open_ruler_settings_window(shell::App app, double x, double y) {
  auto ruler = app.window("ruler");
  if (!ruler) return fail("Ruler is missing");
  auto scale = ruler->scale_factor();
  auto origin = ruler->outer_position();
  auto monitor = ruler->current_monitor();
  CardPlacement in;
  in.scale = scale ? *scale : 1.0;
  if (origin) in.ruler = {origin->x, origin->y};
  in.click_x = x;
  in.click_y = y;
  if (monitor && *monitor) in.monitor = MonitorBox{(*monitor)->x, (*monitor)->y, (*monitor)->width, (*monitor)->height};
  const auto at = ruler_card_position(in);
  const shell::PhysicalPosition pos{at.x, at.y};

  if (auto card = app.window("ruler-settings")) {
    if (auto s = card->set_position(pos); !s) return s;
    if (auto s = card->show(); !s) return s;
    if (auto s = card->unminimize(); !s) return s;
    if (auto s = card->set_focus(); !s) return s;
    activate(*card);
    return {};
  }
  auto o = tool_window("ruler-settings", "ruler-settings.html", "(Tess)vane Pixel Ruler Settings");
  o.width = 330;
  o.height = 436;
  auto card = app.build_window(std::move(o));
  if (!card) return std::move(card).take_error();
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

void show_ruler(shell::App app) {
  app.spawn_blocking([app] { open_ruler_task(app); });
}

void show_ruler_settings(shell::App app, double x, double y) {
  app.spawn_blocking([app, x, y] {
    if (auto s = open_ruler_settings_window(app, x, y); !s)
      std::fprintf(stderr, "Tessvane Pixel Ruler settings: %s\n", s.error().c_str());
  });
}

Result<Settings> resize_ruler(shell::App app, bool horizontal, std::uint32_t length,
                              std::uint32_t thickness, double ppi, const std::string& top_unit,
                              const std::string& bottom_unit) {
  auto unit_ok = [](const std::string& u) { return u == "px" || u == "cm"; };
  if (!unit_ok(top_unit) || !unit_ok(bottom_unit))
    return fail("Choose pixels or centimeters for each ruler edge");
  length = std::clamp<std::uint32_t>(length, 240, 2400);
  thickness = std::clamp<std::uint32_t>(thickness, 44, 240);
  ppi = std::clamp(ppi, 40.0, 400.0);
  Settings copy;
  {
    auto lock = app.state().try_get<SettingsState>()->lock();
    if (!lock) return fail(kSettingsTemporarilyLocked);
    Settings& s = **lock;
    s.ruler_horizontal = horizontal;
    s.ruler_length = length;
    s.ruler_thickness = thickness;
    s.ruler_ppi = ppi;
    s.ruler_top_unit = top_unit;
    s.ruler_bottom_unit = bottom_unit;
    if (auto w = persist_settings(s); !w) return std::move(w).take_error();
    copy = s;
  }
  app.spawn_blocking([app, horizontal, length, thickness] {
    auto ruler = app.window("ruler");
    if (!ruler) return;
    const double l = length, t = thickness;
    (void)(horizontal ? ruler->set_size(l, t) : ruler->set_size(t, l));
    (void)ruler->eval("location.reload()");
  });
  return copy;
}

}  // namespace tess::app
