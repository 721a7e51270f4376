// Applies the navigation rule to the web view: the vault page never leaves its origin, and
// only web and mail addresses the user clicked reach the desktop.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace ferrolith::gtk {

// `origin` ("<scheme>://<host>") must outlive the view.
void guard_navigation(WebKitWebView* view, const std::string& origin);

}  // namespace ferrolith::gtk
