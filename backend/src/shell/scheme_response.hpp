// Answers to custom-scheme requests: a body from memory with a status and headers.
#pragma once

#include <string>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _GBytes GBytes;

namespace tess::shell::detail {

// Takes over `body` (may be null for an empty answer).
void answer(WebKitURISchemeRequest* request, int status, GBytes* body,
            const std::string& content_type, const std::string& allow_origin = {});

}  // namespace tess::shell::detail
