// The page's confirm() and alert() shown by the window itself: a dialog of the product (its
// name as the title, its icon), not the web view's generic one titled with the page address.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace ferrolith::gtk {

// `title` must outlive the view (it is the application description's product name).
void present_script_dialogs(WebKitWebView* view, GtkWindow* parent, const std::string& title);

}  // namespace ferrolith::gtk
