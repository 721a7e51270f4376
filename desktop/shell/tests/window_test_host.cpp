// The real GTK backend serving the interface bundle plus the pages of tests/pages, started
// on the page given as argument. Used only by the window tests; never installed.
#include "shell_window.h"
#include "startup.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] != '/') {
        std::fprintf(stderr, "usage: ferrolith-window-test-host </path?query>\n");
        return 2;
    }
    const std::string start = argv[1];
    return ferrolith::run_application(
        ferrolith::embedded_assets(), [&](const ferrolith::AppDescription& d) {
            const ferrolith::RequestHandler handler(*d.assets, d.policy);
            return ferrolith::gtk::run_shell(d, handler, start);
        });
}
