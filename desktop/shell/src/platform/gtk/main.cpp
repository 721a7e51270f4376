/*
 * Wires the embedded assets to the GTK shell; the handler lives on the backend's stack until
 * run_shell returns.
 */
#include "lib/startup.h"
#include "platform/gtk/shell_window.h"

int main() {
    return ferrolith::run_application(
        ferrolith::embedded_assets(), [](const ferrolith::AppDescription& d) {
            const ferrolith::RequestHandler handler(*d.assets, d.policy);
            return ferrolith::gtk::run_shell(d, handler, {d.window.first_page});
        });
}
