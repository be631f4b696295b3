/*
 * Builds the whole reply to a custom-scheme request from bytes in memory: a stream over the body,
 * then status, content type and headers, and last the call that finishes the request. Everything
 * must be set on the response before that call.
 */
#include "shell/scheme_response.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace tess::shell::detail {

void answer(WebKitURISchemeRequest* request, int status, GBytes* body,
            const std::string& content_type, const std::string& allow_origin) {
  // An empty body stands in for null, so the steps below need no second path.
  if (!body) body = g_bytes_new(nullptr, 0);
  gsize size = g_bytes_get_size(body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  // The stream holds its own reference, so the caller's can go now.
  g_bytes_unref(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, guint(status), soup_status_get_phrase(status));
  if (!content_type.empty())
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Set as a header too: a page's fetch reads the type from the headers.
  if (!content_type.empty())
    soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  if (!allow_origin.empty())
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  // The response takes over the headers; they must not be freed here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace tess::shell::detail
