// Loaded by WebKit into the web process. Gives the embedded pages a direct read of cache
// files into an ArrayBuffer, where a fetch through the cache-file scheme streams the file in
// small chunks over IPC and makes screen-sized copies (the response body, the ArrayBuffer).
#include <webkit2/webkit-web-extension.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "shell/cache_read.hpp"
#include "shell/schemes.hpp"
#include "shell/web_process/memory_release.hpp"

namespace {

using tess::shell::CacheRead;
using tess::shell::FileScope;

// Set once at load time from the UI process's file scope.
const FileScope* scope = nullptr;

// The bytes of an open file in a new ArrayBuffer, or null. JavaScriptCore refuses buffers over
// memory of our own in this process, so the kernel copies the file straight into the
// buffer's fresh memory: cheaper than the stream of a fetch, and only this one copy.
JSCValue* file_buffer(JSCContext* context, const tess::shell::OpenFile& file) {
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, file.size());
  JSCValue* buffer = array ? jsc_value_typed_array_get_buffer(array) : nullptr;
  if (array) g_object_unref(array);
  if (!buffer) return nullptr;
  gsize size = 0;
  void* data = jsc_value_array_buffer_get_data(buffer, &size);
  if (size != file.size() || (size && (!data || !file.read_all(data)))) {
    g_object_unref(buffer);
    return nullptr;
  }
  return buffer;
}

// readFile(url) -> { status, buffer }: buffer is an ArrayBuffer for status 200, else null.
JSCValue* read_file(const char* url, gpointer) {
  JSCContext* context = jsc_context_get_current();
  CacheRead read = scope ? tess::shell::open_cache_url(*scope, url ? url : "") : CacheRead{};
  JSCValue* buffer = nullptr;
  if (read.status == 200) {
    buffer = file_buffer(context, read.file);
    if (!buffer) read.status = 500;
  }
  if (!buffer) buffer = jsc_value_new_null(context);
  JSCValue* result = jsc_value_new_object(context, nullptr, nullptr);
  JSCValue* status = jsc_value_new_number(context, read.status);
  jsc_value_object_set_property(result, "status", status);
  jsc_value_object_set_property(result, "buffer", buffer);
  g_object_unref(status);
  g_object_unref(buffer);
  return result;
}

// readFileInto(url, offset, target) -> { status, size, read }: reads the file from `offset`
// into the typed array `target` (as many bytes as fit), so that a page can take a large file
// in pieces through one small buffer; `size` is the whole file's length.
JSCValue* read_file_into(const char* url, double offset, JSCValue* target, gpointer) {
  JSCContext* context = jsc_context_get_current();
  CacheRead read = scope ? tess::shell::open_cache_url(*scope, url ? url : "") : CacheRead{};
  double size = 0, done = 0;
  if (read.status == 200) {
    size = static_cast<double>(read.file.size());
    gsize room = 0;
    void* data = target && jsc_value_is_typed_array(target)
                     ? jsc_value_typed_array_get_data(target, nullptr)
                     : nullptr;
    if (data) room = jsc_value_typed_array_get_size(target);
    // From beyond the end nothing is read, as with a file read there.
    const bool valid = offset >= 0 && std::floor(offset) == offset && offset < 9.0e15;
    auto got = valid && data ? read.file.read_at(static_cast<std::size_t>(offset), data, room)
                             : std::optional<std::size_t>();
    if (!got) read.status = 500;
    done = got ? static_cast<double>(*got) : 0;
  }
  JSCValue* result = jsc_value_new_object(context, nullptr, nullptr);
  for (auto [name, value] : {std::pair{"status", double(read.status)}, std::pair{"size", size},
                             std::pair{"read", done}}) {
    JSCValue* number = jsc_value_new_number(context, value);
    jsc_value_object_set_property(result, name, number);
    g_object_unref(number);
  }
  return result;
}

bool is_embedded_page(const char* uri) {
  std::string_view origin = tess::shell::detail::kPageOrigin;
  std::string_view u = uri ? uri : "";
  return u.size() > origin.size() && u.substr(0, origin.size()) == origin &&
         u[origin.size()] == '/';
}

// Before the page's scripts (and the bridge script) run; the bridge takes the function over.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame,
                              gpointer) {
  if (!webkit_frame_is_main_frame(frame) || !is_embedded_page(webkit_frame_get_uri(frame))) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function(context, "readFile", G_CALLBACK(read_file), nullptr,
                                              nullptr, JSC_TYPE_VALUE, 1, G_TYPE_STRING);
  JSCValue* into =
      jsc_value_new_function(context, "readFileInto", G_CALLBACK(read_file_into), nullptr, nullptr,
                             JSC_TYPE_VALUE, 3, G_TYPE_STRING, G_TYPE_DOUBLE, JSC_TYPE_VALUE);
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, "__tessReadFile", JSC_VALUE_PROPERTY_CONFIGURABLE,
                                        function);
  jsc_value_object_define_property_data(global, "__tessReadFileInto",
                                        JSC_VALUE_PROPERTY_CONFIGURABLE, into);
  g_object_unref(global);
  g_object_unref(function);
  g_object_unref(into);
  g_object_unref(context);
}

// The UI process hid the GPU driver from itself; this process draws with it. Runs before the
// web process's first GL call.
void restore_user_values(GVariant* values) {
  GVariantIter it;
  const char* name = nullptr;
  const char* value = nullptr;
  g_variant_iter_init(&it, values);
  while (g_variant_iter_next(&it, "{&sm&s}", &name, &value))
    value ? setenv(name, value, 1) : unsetenv(name);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* data) {
  tess::shell::listen_for_memory_release(extension);
  auto* given = const_cast<GVariant*>(data);
  if (!given || !g_variant_is_of_type(given, G_VARIANT_TYPE("(sa{sms})"))) return;
  const char* directory = nullptr;
  GVariant* restore = nullptr;
  g_variant_get(given, "(&s@a{sms})", &directory, &restore);
  restore_user_values(restore);
  g_variant_unref(restore);
  scope = new FileScope(directory);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
