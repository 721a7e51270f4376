// The real GTK backend serving the interface bundle plus the pages of tests/pages, started
// on the page given as argument. With --automation, a WebDriver (WebKitWebDriver) may drive
// it. Used only by the tests; never installed.
#include "lib/startup.h"
#include "platform/gtk/shell_window.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    ferrolith::gtk::ShellOptions options;
    bool understood = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--automation")
            options.allow_automation = true;
        else if (arg.starts_with("/") && options.start_path.empty())
            options.start_path = arg;
        else
            understood = false;
    }
    if (!understood || options.start_path.empty()) {
        std::fprintf(stderr, "usage: ferrolith-window-test-host [--automation] </path?query>\n");
        return 2;
    }
    return ferrolith::run_application(
        ferrolith::embedded_assets(), [&](const ferrolith::AppDescription& d) {
            const ferrolith::RequestHandler handler(*d.assets, d.policy);
            return ferrolith::gtk::run_shell(d, handler, options);
        });
}
