// The GTK 3 + WebKitGTK 4.1 backend: one window holding one web view with a persistent
// profile, served from the private origin by the request handler.
#pragma once

#include "lib/app_description.h"
#include "lib/request_handler.h"

#include <string>

namespace ferrolith::gtk {

struct ShellOptions {
    std::string start_path;  // a path of the private origin, may carry a query
    // Lets a WebDriver (WebKitWebDriver) drive the window. Only the test host sets it: the
    // installed program never accepts remote control.
    bool allow_automation = false;
};

// Creates the window, loads the start path and runs the event loop until the window is
// closed and the page's storage is on disk. Returns at once, with 0, when another window
// already runs on this profile (it is presented instead). Throws std::runtime_error when the
// window or the web view cannot be created.
int run_shell(const AppDescription& description, const RequestHandler& handler,
              const ShellOptions& options);

// The folder holding the web view's profile: $XDG_DATA_HOME/<identifier>
// (~/.local/share/<identifier> by default).
std::string data_folder(const AppDescription& description);

}  // namespace ferrolith::gtk
