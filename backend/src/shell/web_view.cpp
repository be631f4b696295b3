/*
 * Makes the WebKit objects that pages run in: one context for the program, then a view for each
 * window that asks for one. The context comes first, since it carries the registered schemes and
 * what the web extension is told at its start, and the first view takes it from app.context. A
 * later view is tied to an open one through "related-view" instead. A view is returned locked and
 * tracked but with nothing loaded, so load_page can only come after those guards are in place.
 */
#include "shell/web_view.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <climits>
#include <cstdlib>

#include "shell/app_core.hpp"
#include "shell/bridge.hpp"
#include "shell/drag_region.hpp"
#include "shell/file_scheme.hpp"
#include "shell/navigation.hpp"
#include "shell/page_scheme.hpp"
#include "shell/ui_process_gl.hpp"
#include "shell/web_process/memory_release.hpp"

namespace tess::shell::detail {
namespace {

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string web_extension_dir() {
  char exe[PATH_MAX];
  // readlink writes no terminating NUL, so the path is built from the returned length. An
  // executable /opt/app/bin/prog gives /opt/app/bin/web-extensions.
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    std::string path(exe, std::size_t(n));
    std::string dir = path.substr(0, path.rfind('/')) + "/web-extensions";
    if (is_directory(dir)) return dir;
  }
#ifdef TESSVANE_BUILD_WEB_EXTENSIONS
  if (is_directory(TESSVANE_BUILD_WEB_EXTENSIONS)) return TESSVANE_BUILD_WEB_EXTENSIONS;
#endif
  return {};
}

WebKitWebContext* make_web_context(AppCore& app) {
  // Nothing of the pages is kept on disk (no storage, no disk cache): the data manager that
  // would keep it only costs start-up time.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  register_page_scheme(context);
  register_file_scheme(context, app);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure schemes do not count as mixed content, and CORS-enabled ones may be requested across
  // origins, which a page of one scheme needs to fetch from the other.
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, kFileScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kFileScheme);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Both the directory and the data must be set before the first web process starts, because
  // extensions are loaded at its start.
  if (std::string dir = web_extension_dir(); !dir.empty()) {
    webkit_web_context_set_web_extensions_directory(context, dir.c_str());
    // The extension judges paths with the same scope as the scheme, and sets back the user's
    // values of what this process hid from itself.
    GVariantBuilder restore;
    // "ms" is a string that may be absent: a name without a value travels as nothing, which the
    // extension can tell from an empty string.
    g_variant_builder_init(&restore, G_VARIANT_TYPE("a{sms}"));
    for (const auto& [name, value] : hidden_gl_user_values())
      g_variant_builder_add(&restore, "{sms}", name.c_str(), value ? value->c_str() : nullptr);
    // g_variant_new empties the builder and returns a floating variant that the context takes
    // over, so neither is freed here.
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new("(sa{sms})", app.scope.directory().c_str(), &restore));
  }
  return context;
}

// Does nothing for a null context. The message has no parameters and no answer is awaited.
void release_web_memory(WebKitWebContext* context) {
  if (context)
    webkit_web_context_send_message_to_all_extensions(
        context, webkit_user_message_new(kReleaseMemoryMessage, nullptr));
}

// The returned view still has its floating reference; the container it is added to takes
// ownership.
WebKitWebView* make_web_view(AppCore& app, std::weak_ptr<WindowCore> window, WebKitWebView* related,
                             bool transparent) {
  // Each view gets its own content manager so that a page message names its window.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_bridge(content, window);
  GObject* object;
  if (related) {
    object = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                   "user-content-manager", content, nullptr));
  } else {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    object = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.context, "settings",
                                   settings, "user-content-manager", content, nullptr));
    g_object_unref(settings);
  }
  // The view holds its own reference to the content manager by now.
  g_object_unref(content);
  auto* view = WEBKIT_WEB_VIEW(object);
  // A transparent view gets its clear colour later, from make_transparent.
  if (!transparent) {
    GdkRGBA white = {1, 1, 1, 1};
    webkit_web_view_set_background_color(view, &white);
  }
  lock_navigation(view);
  track_presses(view, window);
  return view;
}

void load_page(WebKitWebView* view, const std::string& page) {
  // Leading slashes go so that exactly one joins the parts: "/a.html" and "a.html" load the same
  // address, and an empty page loads the origin's root.
  std::string name = page;
  while (!name.empty() && name.front() == '/') name.erase(0, 1);
  webkit_web_view_load_uri(view, (std::string(kPageOrigin) + "/" + name).c_str());
}

}  // namespace tess::shell::detail
