// The one way out of the program. The close box, SIGTERM (what a logout sends), SIGINT,
// SIGHUP and the session manager's end-of-session request all take it: the window goes
// away at once, the page is unloaded, the event loop ends, and the process waits until
// WebKit's network process, which writes local storage to disk lazily, has committed it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace ferrolith::gtk {

class SafeClose {
public:
    SafeClose(GtkWidget* window, WebKitWebView* view);
    ~SafeClose();
    SafeClose(const SafeClose&) = delete;
    SafeClose& operator=(const SafeClose&) = delete;

    // Starts closing; later calls do nothing. The event loop ends once the page has been
    // unloaded, or after a bound if it never reports.
    void begin();
    bool closing() const { return closing_; }

    // After the event loop, with the window and the web view's context released: waits
    // (bounded) for the network process to commit the page's storage and exit. Signals that
    // arrive meanwhile change nothing. The window must be gone before this object is.
    void wait_for_storage() const;

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_signal(gpointer self);
    static void on_view_close(gpointer self);
    static gboolean on_unload_timeout(gpointer self);
    void end_loop();

    GtkWidget* window_;
    WebKitWebView* view_;
    bool closing_ = false;
    bool loop_ended_ = false;
    guint signal_sources_[3] = {};
    guint timeout_source_ = 0;
};

}  // namespace ferrolith::gtk
