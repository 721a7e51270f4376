/*
 * Answers custom-scheme requests by converting a handler's plain response into WebKit's objects.
 * Registration ties the scheme to that handler through a borrowed pointer. Each request then runs
 * handle, wraps the body in a stream, adds status, type and headers, and finishes before the
 * callback returns.
 */
#include "platform/gtk/private_origin.h"

#include "platform/gtk/gobject_ptr.h"

#include <libsoup/soup.h>

namespace ferrolith::gtk {

namespace {

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* handler = static_cast<const RequestHandler*>(data);
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    const Response r = handler->handle(path ? path : "/");

    const gsize size = r.body.size();
    // g_bytes_new copies the body, so the stream stays readable after r is destroyed at the end of
    // this function.
    const GBytesPtr bytes(g_bytes_new(r.body.data(), size));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(r.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), r.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : r.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes them over
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_private_origin(WebKitWebContext* context, const std::string& scheme,
                             const RequestHandler& handler) {
    // The null destroy callback leaves the handler with its owner. The const_cast only fits the
    // gpointer parameter, as serve_request reads it back as const.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_request,
                                           const_cast<RequestHandler*>(&handler), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace ferrolith::gtk
