#include "shell/web_process/memory_release.hpp"

#include <JavaScriptCore/JSBase.h>
#include <malloc.h>
#include <sys/mman.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

namespace tess::shell {
namespace {

// Pages of this process by id; the extension answers null for one that has gone.
std::set<guint64>& pages() {
  static auto* ids = new std::set<guint64>();
  return *ids;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  pages().insert(webkit_web_page_get_id(page));
}

// The C library asks for huge pages on the heap it grows. A trim gives back the free pages
// inside one, but the kernel's background collapsing fills the range whole again within
// seconds. The heap grown so far is told to stay in small pages; what it grows later asks
// for huge ones again.
void stop_huge_pages_on_heap() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.size() < 6 || line.compare(line.size() - 6, 6, "[heap]") != 0) continue;
    char* end_of_start = nullptr;
    const unsigned long start = std::strtoul(line.c_str(), &end_of_start, 16);
    if (*end_of_start != '-') continue;
    const unsigned long end = std::strtoul(end_of_start + 1, nullptr, 16);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_NOHUGEPAGE);
  }
}

gboolean trim_heap(gpointer) {
  stop_huge_pages_on_heap();
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

// A closed page's canvases and decoded pictures, screen-sized, stay until the script heap is
// collected, and a process whose pages run no script may not collect for minutes.
gboolean on_message(WebKitWebExtension* extension, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), kReleaseMemoryMessage) != 0) return FALSE;
  for (auto it = pages().begin(); it != pages().end();) {
    WebKitWebPage* page = webkit_web_extension_get_page(extension, *it);
    if (!page) {
      it = pages().erase(it);
      continue;
    }
    // All pages of the process share one script heap: one of them is enough.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context =
        webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (context) JSGarbageCollect(context);
    break;
  }
  // The collection runs soon, not now; what it frees reaches the heap's free lists first.
  g_timeout_add_seconds(2, trim_heap, nullptr);
  return TRUE;
}

}  // namespace

void listen_for_memory_release(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(extension, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace tess::shell
