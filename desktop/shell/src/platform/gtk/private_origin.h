// The private origin <scheme>://localhost: every request of the page is answered by the
// request handler from the embedded bundle, never by the network.
#pragma once

#include "lib/request_handler.h"

#include <webkit2/webkit2.h>

#include <string>

namespace ferrolith::gtk {

// Registers the scheme on the context as a secure, CORS-enabled origin served by `handler`,
// which must outlive the context.
void register_private_origin(WebKitWebContext* context, const std::string& scheme,
                             const RequestHandler& handler);

}  // namespace ferrolith::gtk
