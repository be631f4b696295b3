/*
 * Answers the pages' file requests from memory mappings and builds the matching URLs. A request's
 * path is decoded, opened through the scope check, mapped, and sent with a type guessed from its
 * name and first bytes. What cannot be served gets an empty 403 or 404 answer.
 */
#include "shell/file_scheme.hpp"

#include <sys/mman.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/app_core.hpp"
#include "shell/cache_read.hpp"
#include "shell/scheme_response.hpp"

namespace tess::shell {
namespace detail {
namespace {

// Kept beside the bytes because munmap needs the length as well as the address.
struct Mapping {
  void* address;
  std::size_t size;
};

// The whole file as bytes over a private mapping; WebKit reads it without a thread hop.
GBytes* map_file(const OpenFile& file) {
  // mmap refuses a length of zero, so an empty file gets empty bytes and is still answered with
  // 200.
  if (file.size() == 0) return g_bytes_new(nullptr, 0);
  // The mapping outlives the descriptor, so the OpenFile may close when serve_file returns while
  // the bytes are still being read.
  void* address = ::mmap(nullptr, file.size(), PROT_READ, MAP_PRIVATE, file.descriptor(), 0);
  if (address == MAP_FAILED) return nullptr;
  auto* mapping = new Mapping{address, file.size()};
  return g_bytes_new_with_free_func(
      address, mapping->size,
      [](gpointer data) {
        auto* m = static_cast<Mapping*>(data);
        ::munmap(m->address, m->size);
        delete m;
      },
      mapping);
}

std::string content_type_of(const std::string& path, GBytes* bytes) {
  gsize size = 0;
  const void* data = g_bytes_get_data(bytes, &size);
  gchar* type = g_content_type_guess(path.c_str(), static_cast<const guchar*>(data),
                                     std::min<gsize>(size, 4096), nullptr);
  gchar* mime = g_content_type_get_mime_type(type);
  std::string out = mime ? mime : "application/octet-stream";
  g_free(mime);
  g_free(type);
  return out;
}

void serve_file(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<AppCore*>(data);
  GUri* uri =
      g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_PATH, nullptr);
  // A URI that does not parse leaves an empty path, which the scope judges as outside: 403.
  std::string raw = uri ? g_uri_get_path(uri) : "";
  if (uri) g_uri_unref(uri);
  auto path = percent_decode(raw);  // the query part is not part of the path
  // A broken escape gives the default CacheRead, whose status is 403.
  CacheRead read = path ? open_cache_path(app->scope, *path) : CacheRead{};
  GBytes* body = read.status == 200 ? map_file(read.file) : nullptr;
  if (body) {
    answer(request, 200, body, content_type_of(read.real_path, body), kPageOrigin);
  } else {
    // A file that opened but could not be mapped still has status 200 here and is answered with
    // 404.
    answer(request, read.status == 403 ? 403 : 404, nullptr, "text/plain", kPageOrigin);
  }
}

}  // namespace

// The context keeps a plain pointer to app, which must live as long as requests can arrive.
void register_file_scheme(WebKitWebContext* context, AppCore& app) {
  webkit_web_context_register_uri_scheme(context, kFileScheme, serve_file, &app, nullptr);
}

}  // namespace detail

std::string file_url(std::string_view path) {
  return std::string(detail::kFileUrlPrefix) + percent_encode_path(path);
}

}  // namespace tess::shell
