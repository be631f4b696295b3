// The embedded pages, served from the executable's resources at the pages' origin.
#pragma once

#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace tess::shell::detail {

void register_page_scheme(WebKitWebContext* context);
const char* mime_type_for(std::string_view name);

}  // namespace tess::shell::detail
