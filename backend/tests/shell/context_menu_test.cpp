// A right click in a page opens no context menu (no Reload, no Inspect Element).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <optional>

#include "shell/test_app.hpp"

namespace tess::test {
namespace {

// Right clicks three points of a small window with xdotool and counts the visible GTK popups after
// each. The page's "painted" command starts a worker, which clicks, waits until the page's
// "context" command has raised the counter, and then has the UI thread do the counting. Since the
// page reports each contextmenu event, a count of zero popups cannot come from clicks that never
// arrived.
class ContextMenu : public ShellTest {};

// The contextmenu listener reports the event without preventing its default, so the page itself
// does not suppress a menu. The second of two nested animation frames comes after a first frame
// has been handled, which is when clicking may start.
constexpr const char* kPage = R"JS(
  document.body.style.margin = '0';
  document.body.innerHTML =
    '<div style="width:100vw;height:100vh;background:#345">' +
    '<a href="index.html" style="position:absolute;left:0;top:0;width:60px;height:30px;' +
    'display:block;background:#fff">link</a>' +
    '<input value="field" style="position:absolute;left:0;top:60px;width:120px;height:30px">' +
    '</div>';
  window.addEventListener('contextmenu', () => nativeBridge.invoke('context'));
  requestAnimationFrame(() => requestAnimationFrame(() => nativeBridge.invoke('painted')));
)JS";

// Visible popup toplevels: where GTK puts a menu. UI thread only.
int visible_popups() {
  int count = 0;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWindow* window = GTK_WINDOW(l->data);
    if (gtk_window_get_window_type(window) == GTK_WINDOW_POPUP &&
        gtk_widget_get_visible(GTK_WIDGET(window)))
      ++count;
  }
  // GTK hands over the list but not the windows in it, so only the list is freed.
  g_list_free(all);
  return count;
}

TEST_F(ContextMenu, RightClicksOpenNoMenu) {
  // Points inside the 300 x 200 window: the background, the link, the text field.
  const std::vector<std::pair<int, int>> points = {{200, 150}, {20, 15}, {40, 75}};
  std::optional<shell::App> app_ref;
  // Raised by the command handler while the worker polls it, hence atomic.
  std::atomic<int> contexts{0};
  std::vector<int> popups;
  shell::Handlers handlers;
  handlers.commands = with_probe(
      [&](std::string_view command, std::string_view, std::string_view) -> Result<std::string> {
        if (command == "context") ++contexts;
        if (command != "painted") return std::string("null");
        // The loop waits for events that arrive through the UI thread, so it runs on a worker and
        // lets this command return.
        app_ref->spawn_blocking([&, app = *app_ref]() mutable {
          auto window = app.window("probe");
          auto at = window->outer_position();
          for (std::size_t i = 0; at && i < points.size(); ++i) {
            run_capture({"xdotool", "mousemove", std::to_string(at->x + points[i].first),
                         std::to_string(at->y + points[i].second), "sleep", "0.2", "click", "3"});
            // The page has seen the click; a menu would be up well before this.
            wait_until([&] { return contexts.load() > int(i); }, 5s);
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            auto seen = app.window("probe");
            if (!seen) break;
            // -1 stands for "not counted yet", since 0 is a real answer. If no count arrives
            // within the wait, -1 goes into the results and fails the comparison.
            std::atomic<int> shown{-1};
            g_main_context_invoke(
                nullptr,
                [](gpointer data) {
                  static_cast<std::atomic<int>*>(data)->store(visible_popups());
                  return G_SOURCE_REMOVE;
                },
                &shown);
            wait_until([&] { return shown.load() >= 0; }, 5s);
            popups.push_back(shown.load());
            // Closes a menu that did open, so that it is not counted again at the next point.
            run_capture({"xdotool", "key", "Escape"});
          }
          app.exit(0);
        });
        return std::string("null");
      });
  handlers.setup = [&](shell::App app) -> Status {
    app_ref = app;
    shell::WindowOptions o;
    o.label = "probe";
    o.page = "index.html";
    o.width = 300;
    o.height = 200;
    // Without a frame, the outer position plus a point lands on that same point of the page.
    o.decorations = false;
    o.position = shell::PhysicalPosition{200, 200};
    if (auto built = app.build_window(o); !built) return std::move(built).take_error();
    when_loaded(app, "probe", kPage);
    return {};
  };
  ASSERT_EQ(run_app(test_config("/tmp"), handlers), 0);
  EXPECT_EQ(contexts.load(), int(points.size())) << "the right clicks reached the page";
  // Demands one zero per point, so a loop that stopped early fails too.
  EXPECT_EQ(popups, std::vector<int>(points.size(), 0));
}

}  // namespace
}  // namespace tess::test
