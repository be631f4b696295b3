#include "shell/page_scheme.hpp"

#include <webkit2/webkit2.h>

#include <string>

#include "shell/app_core.hpp"
#include "shell/scheme_response.hpp"

namespace tess::shell::detail {
namespace {

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  // A URI that does not parse leaves the host empty and so ends as a 404. Both texts are copied
  // before the URI is released.
  std::string host = uri && g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  std::string path = uri ? g_uri_get_path(uri) : "";
  if (uri) g_uri_unref(uri);
  if (path.empty() || path == "/") path = "/index.html";
  GBytes* bytes = nullptr;
  // The path arrives percent-decoded, so an encoded ".." is caught here too.
  if (host == "app" && path.find("..") == std::string::npos)
    bytes =
        g_resources_lookup_data(("/pages" + path).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) {
    answer(request, 404, nullptr, "text/plain");
    return;
  }
  answer(request, 200, bytes, mime_type_for(path));
}

}  // namespace

// Compares case-sensitively: "a.JS" gets the fallback type.
const char* mime_type_for(std::string_view name) {
  static constexpr std::pair<std::string_view, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
  };
  for (auto& [suffix, type] : kTypes)
    if (name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix)
      return type;
  return "application/octet-stream";
}

void register_page_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kPageScheme, serve_page, nullptr, nullptr);
}

}  // namespace tess::shell::detail
