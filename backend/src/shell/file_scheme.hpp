// Files of the file scope, fetched by the pages through nativeBridge.fileUrl.
#pragma once

typedef struct _WebKitWebContext WebKitWebContext;

namespace tess::shell::detail {

class AppCore;

void register_file_scheme(WebKitWebContext* context, AppCore& app);

}  // namespace tess::shell::detail
