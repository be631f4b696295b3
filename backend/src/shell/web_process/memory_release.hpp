// The UI process's word to its web processes that the program shows nothing for a while.
#pragma once

typedef struct _WebKitWebExtension WebKitWebExtension;

namespace tess::shell {

inline constexpr const char* kReleaseMemoryMessage = "tessvane-release-memory";

// Web process side: on the message, the script heap is collected soon and the C library's
// free pages go back to the system.
void listen_for_memory_release(WebKitWebExtension* extension);

}  // namespace tess::shell
