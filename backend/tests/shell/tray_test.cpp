// The tray icon as a desktop tray sees it over StatusNotifierItem and dbusmenu.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <utility>

#include "core/image_decode.hpp"
#include "shell/icon_lookup.hpp"
#include "shell/test_app.hpp"

// The indicator library fetches its bus connection with g_bus_get while it watches the tray
// host's name. Asked to, this executable's g_bus_get holds the library's fetch back until the
// library has heard of the host and found no connection: the order a slow start gives now and
// then.
namespace {

struct HeldFetch {
  GAsyncReadyCallback callback = nullptr;
  gpointer data = nullptr;
  GObject* source = nullptr;
  GAsyncResult* result = nullptr;
};

std::atomic<bool> hold_indicator_fetch{false};
bool host_seen_without_connection = false;
HeldFetch* held = nullptr;  // UI thread

void deliver_held() {
  if (!held || !held->result || !host_seen_without_connection) return;
  HeldFetch* h = std::exchange(held, nullptr);
  h->callback(h->source, h->result, h->data);
  if (h->source) g_object_unref(h->source);
  g_object_unref(h->result);
  delete h;
}

void on_gio_critical(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
  if (std::strstr(message, "g_dbus_proxy_new")) host_seen_without_connection = true;
  deliver_held();
}

bool called_from_indicator(void* address) {
  Dl_info info{};
  return dladdr(address, &info) && info.dli_fname &&
         std::strstr(info.dli_fname, "appindicator") != nullptr;
}

}  // namespace

extern "C" void g_bus_get(GBusType type, GCancellable* cancellable, GAsyncReadyCallback callback,
                          gpointer data) {
  using Real = void (*)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "g_bus_get"));
  if (!called_from_indicator(__builtin_return_address(0)) || !hold_indicator_fetch.exchange(false))
    return real(type, cancellable, callback, data);
  held = new HeldFetch{callback, data};
  real(
      type, cancellable,
      [](GObject* source, GAsyncResult* result, gpointer) {
        held->source = source ? G_OBJECT(g_object_ref(source)) : nullptr;
        held->result = G_ASYNC_RESULT(g_object_ref(result));
        deliver_held();
      },
      nullptr);
}

namespace tess::test {
namespace {

using nlohmann::json;

Picture square(std::uint32_t size, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Picture p;
  p.width = p.height = size;
  for (std::uint32_t i = 0; i < size * size; ++i) p.rgba.insert(p.rgba.end(), {r, g, b, 255});
  return p;
}

std::optional<json> item_line(const std::string& out) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line.front() == '{') return json::parse(line);
  return std::nullopt;
}

// Menus are popups of their own: each lives as a toplevel window until it is destroyed.
// Popup toplevels: each menu lives in one, which stays after its menu is gone unless the menu
// was destroyed.
int menu_toplevels() {
  int count = 0;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    if (gtk_window_get_window_type(GTK_WINDOW(l->data)) == GTK_WINDOW_POPUP) ++count;
  g_list_free(all);
  return count;
}

int gtk_criticals = 0;
void count_gtk_critical(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
  ++gtk_criticals;
  ADD_FAILURE() << message;
}

std::vector<shell::MenuEntry> menu_named(const std::string& first) {
  return {{false, "open", first, true, square(16, 255, 0, 0)},
          {true, "", "", true, std::nullopt},
          {false, "quit", "Quit", true, square(16, 0, 0, 255)}};
}

// A tray icon with a menu whose first item reads "Open".
shell::TrayOptions plain_tray(const std::string& folder) {
  shell::TrayOptions options;
  options.id = "tessvane-tray";
  options.icon = square(32, 0x1f, 0x21, 0x28);
  options.tooltip = "(Tess)vane";
  options.menu = menu_named("Open");
  options.theme_folder = folder;
  return options;
}

class TrayIcon : public ShellTest {};

TEST_F(TrayIcon, MenuReachesTheTrayAndItsClickComesBack) {
  Child watcher({"/usr/bin/python3", source_dir() + "/backend/tests/shell/sni_watcher.py", "Quit"});
  ASSERT_TRUE(wait_until([&] { return watcher.out().find("ready") != std::string::npos; }))
      << watcher.err();

  std::optional<shell::App> app_ref;
  std::string clicked;
  bool clicked_on_ui = false;
  std::vector<shell::MenuEntry> answered_menu;
  TempDir cache;
  const std::string folder = cache / "tray";
  // Rows of different reds, the corners transparent: a picture that only decodes right.
  Picture drawn = square(32, 0x1f, 0x21, 0x28);
  for (std::uint32_t i = 0; i < 32 * 32; ++i) {
    std::uint8_t* px = &drawn.rgba[i * 4];
    px[0] = std::uint8_t(i / 32 * 8);
    if (i == 0 || i == 31 || i == 32 * 31 || i == 32 * 32 - 1) px[3] = 0;
  }
  shell::Handlers handlers;
  handlers.setup = [&](shell::App app) -> Status {
    app_ref = app;
    shell::TrayOptions options;
    options.id = "tessvane-tray";
    options.icon = drawn;
    options.theme_folder = folder;
    options.tooltip = "(Tess)vane";
    options.menu = {
        {false, "open", "Open", true, square(16, 255, 0, 0)},
        {true, "", "", true, std::nullopt},
        {false, "off", "Disabled", false, std::nullopt},
        {false, "quit", "Quit", true, std::nullopt},
    };
    options.on_menu = [&](const std::string& id) {
      clicked = id;
      clicked_on_ui = shell::App::on_ui_thread();
      app_ref->exit(0);
    };
    auto tray = app.build_tray(std::move(options));
    if (!tray) return std::move(tray).take_error();
    answered_menu = tray->menu();
    if (!app.tray("tessvane-tray")) return fail("tray not found by its id");
    return {};
  };
  ASSERT_EQ(run_app(test_config("/tmp"), handlers, std::chrono::seconds(20)), 0)
      << watcher.out() << watcher.err();
  EXPECT_EQ(clicked, "quit");
  EXPECT_TRUE(clicked_on_ui);
  ASSERT_EQ(answered_menu.size(), 4u);
  EXPECT_TRUE(answered_menu[1].separator);
  EXPECT_EQ(answered_menu[3].label, "Quit");

  auto item = item_line(watcher.out());
  ASSERT_TRUE(item.has_value()) << watcher.out() << watcher.err();
  EXPECT_EQ((*item)["id"], "tessvane-tray");
  EXPECT_EQ((*item)["status"], "Active");
  auto& menu = (*item)["menu"];
  ASSERT_EQ(menu.size(), 4u) << menu.dump();
  EXPECT_EQ(menu[0]["label"], "Open");
  EXPECT_EQ(menu[0]["has_icon"], true);
  EXPECT_EQ(menu[1]["type"], "separator");
  EXPECT_EQ(menu[2]["label"], "Disabled");
  EXPECT_EQ(menu[2]["enabled"], false);
  EXPECT_EQ(menu[3]["label"], "Quit");
  EXPECT_EQ(menu[3]["has_icon"], false);
  // The icon travels by name, in a theme folder the item names: hosts look names up there.
  const std::string icon = (*item)["icon_name"];
  EXPECT_EQ(icon.find('/'), std::string::npos) << icon;
  EXPECT_EQ((*item)["icon_theme_path"], folder);
  auto file = icon_file(folder, icon, 32);
  ASSERT_TRUE(file) << icon << " is not in the theme at " << folder;
  EXPECT_EQ(file->rfind(folder + "/hicolor/", 0), 0u) << *file;
  auto decoded = image::decode_file(*file);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->width, 32u);
  EXPECT_EQ(decoded->height, 32u);
  EXPECT_TRUE(decoded->rgba == drawn.rgba);
}

TEST_F(TrayIcon, ARefreshedMenuReplacesTheOldOneAndStillAnswers) {
  Child watcher({"/usr/bin/python3", source_dir() + "/backend/tests/shell/sni_watcher.py", "Quit"});
  ASSERT_TRUE(wait_until([&] { return watcher.out().find("ready") != std::string::npos; }))
      << watcher.err();
  // A menu destroyed after the indicator had let go of it shows here.
  const guint gtk_log = g_log_set_handler("Gtk", G_LOG_LEVEL_CRITICAL, count_gtk_critical, nullptr);

  std::optional<shell::App> app_ref;
  std::string clicked;
  std::vector<int> menus;
  TempDir cache;
  shell::Handlers handlers;
  handlers.setup = [&](shell::App app) -> Status {
    app_ref = app;
    shell::TrayOptions options = plain_tray(cache.path());
    // Refreshes before the host has read the menu, then from the click of an item of it.
    auto refresh = [&](int from) -> Status {
      auto tray = app_ref->tray("tessvane-tray");
      if (!tray) return fail("tray not found by its id");
      for (int i = from; i < from + 3; ++i) {
        if (auto s = tray->set_menu(menu_named("Open " + std::to_string(i))); !s) return s;
        menus.push_back(menu_toplevels());
      }
      return {};
    };
    // The later refreshes come as a command's would: from the loop, after the click is done.
    options.on_menu = [&, refresh](const std::string& id) {
      clicked = id;
      auto* later = new std::function<void()>([&, refresh] {
        if (auto s = refresh(4); !s) ADD_FAILURE() << s.error();
        app_ref->exit(0);
      });
      g_idle_add_full(
          G_PRIORITY_DEFAULT_IDLE,
          [](gpointer f) {
            (*static_cast<std::function<void()>*>(f))();
            return G_SOURCE_REMOVE;
          },
          later, [](gpointer f) { delete static_cast<std::function<void()>*>(f); });
    };
    auto tray = app.build_tray(std::move(options));
    if (!tray) return std::move(tray).take_error();
    menus.push_back(menu_toplevels());
    return refresh(1);
  };
  ASSERT_EQ(run_app(test_config("/tmp"), handlers, std::chrono::seconds(20)), 0)
      << watcher.out() << watcher.err();
  ASSERT_EQ(menus.size(), 7u);
  EXPECT_GE(menus[0], 1);
  EXPECT_EQ(menus, std::vector<int>(7, menus[0]));
  EXPECT_EQ(clicked, "quit");
  g_log_remove_handler("Gtk", gtk_log);
  EXPECT_EQ(gtk_criticals, 0);
  auto item = item_line(watcher.out());
  ASSERT_TRUE(item.has_value()) << watcher.out() << watcher.err();
  ASSERT_EQ((*item)["menu"].size(), 3u) << (*item)["menu"].dump();
  EXPECT_EQ((*item)["menu"][0]["label"], "Open 3");
  EXPECT_EQ((*item)["menu"][0]["has_icon"], true);
}

// A tray host that was on the bus before the indicator had its connection: the indicator
// never asked it to take the icon, so a new indicator is offered.
TEST_F(TrayIcon, AnIconThatMissedTheHostIsOfferedAgain) {
  Child watcher({"/usr/bin/python3", source_dir() + "/backend/tests/shell/sni_watcher.py", "Quit"});
  ASSERT_TRUE(wait_until([&] { return watcher.out().find("ready") != std::string::npos; }))
      << watcher.err();
  g_log_set_handler("GLib-GIO", G_LOG_LEVEL_CRITICAL, on_gio_critical, nullptr);
  std::optional<shell::App> app_ref;
  std::string clicked;
  TempDir cache;
  shell::Handlers handlers;
  handlers.setup = [&](shell::App app) -> Status {
    app_ref = app;
    shell::TrayOptions options = plain_tray(cache.path());
    options.on_menu = [&](const std::string& id) {
      clicked = id;
      app_ref->exit(0);
    };
    hold_indicator_fetch = true;
    auto tray = app.build_tray(std::move(options));
    if (!tray) return std::move(tray).take_error();
    return {};
  };
  ASSERT_EQ(run_app(test_config("/tmp"), handlers, std::chrono::seconds(30)), 0)
      << watcher.out() << watcher.err();
  EXPECT_TRUE(host_seen_without_connection) << "the held fetch did not give the slow order";
  EXPECT_EQ(clicked, "quit");
  auto item = item_line(watcher.out());
  ASSERT_TRUE(item.has_value()) << watcher.out() << watcher.err();
  EXPECT_EQ((*item)["menu"][0]["label"], "Open");
}

// Without a tray host the indicator stands in with a status icon that looks the icon up in the
// same theme folder.
TEST_F(TrayIcon, WithoutATrayHostTheStatusIconStandsIn) {
  TempDir cache;
  bool stood_in = false;
  shell::Handlers handlers;
  handlers.setup = [&](shell::App app) -> Status {
    shell::TrayOptions options = plain_tray(cache.path());
    auto tray = app.build_tray(std::move(options));
    if (!tray) return std::move(tray).take_error();
    struct Wait {
      shell::App app;
      bool* found;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 20,
        [](gpointer data) -> gboolean {
          auto* wait = static_cast<Wait*>(data);
          GList* all = gtk_window_list_toplevels();
          for (GList* l = all; l; l = l->next)
            if (g_str_equal(G_OBJECT_TYPE_NAME(l->data), "GtkTrayIcon")) *wait->found = true;
          g_list_free(all);
          if (*wait->found) wait->app.exit(0);
          return !*wait->found;
        },
        new Wait{app, &stood_in}, [](gpointer data) { delete static_cast<Wait*>(data); });
    return {};
  };
  ASSERT_EQ(run_app(test_config("/tmp"), handlers, std::chrono::seconds(20)), 0);
  EXPECT_TRUE(stood_in);
}

}  // namespace
}  // namespace tess::test
