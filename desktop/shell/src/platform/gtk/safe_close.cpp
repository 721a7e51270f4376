#include "platform/gtk/safe_close.h"

#include "platform/gtk/gobject_ptr.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace ferrolith::gtk {

namespace {

constexpr guint kUnloadLimitMs = 2000;
constexpr gint64 kStorageLimitUs = 5 * G_USEC_PER_SEC;

// WebKit network processes started by this process that are still running (comm is cut
// to 15 characters: "WebKitNetworkPr").
int running_network_processes() {
    int count = 0;
    const pid_t self = getpid();
    const GDirPtr proc(g_dir_open("/proc", 0, nullptr));
    if (!proc) return 0;
    while (const gchar* name = g_dir_read_name(proc.get())) {
        if (!g_ascii_isdigit(name[0])) continue;
        const GChars path(g_build_filename("/proc", name, "stat", nullptr));
        gchar* raw = nullptr;
        if (!g_file_get_contents(path.get(), &raw, nullptr, nullptr)) continue;
        const GChars text(raw);
        // "pid (comm) state ppid …"; comm may hold spaces and parentheses.
        const std::string stat = text.get();
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size())
            continue;
        const std::string comm = stat.substr(open + 1, close - open - 1);
        const char state = stat[close + 2];
        const long ppid = std::strtol(stat.c_str() + close + 4, nullptr, 10);
        if (ppid == self && state != 'Z' && comm.starts_with("WebKitNetwork")) ++count;
    }
    return count;
}

}  // namespace

SafeClose::SafeClose(GtkWidget* window, WebKitWebView* view) : window_(window), view_(view) {
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    // The web view asks to close (a WebDriver ending its session, window.close()).
    g_signal_connect_swapped(view_, "close", G_CALLBACK(on_view_close), this);
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    for (size_t i = 0; i < 3; ++i)
        signal_sources_[i] = g_unix_signal_add(signals[i], on_signal, this);
}

SafeClose::~SafeClose() {
    for (guint id : signal_sources_)
        if (id) g_source_remove(id);
    if (timeout_source_) g_source_remove(timeout_source_);
}

void SafeClose::begin() {
    if (closing_) return;
    closing_ = true;
    gtk_widget_hide(window_);
    // Unloading stops the page's timers and requests; its storage is then final.
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    webkit_web_view_load_uri(view_, "about:blank");
    timeout_source_ = g_timeout_add(kUnloadLimitMs, on_unload_timeout, this);
}

void SafeClose::end_loop() {
    if (loop_ended_) return;
    loop_ended_ = true;
    gtk_main_quit();
}

gboolean SafeClose::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<SafeClose*>(self)->begin();
    return TRUE;  // the window is destroyed after the loop, once storage is safe
}

void SafeClose::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<SafeClose*>(self)->end_loop();
}

void SafeClose::on_view_close(gpointer self) {
    static_cast<SafeClose*>(self)->begin();
}

gboolean SafeClose::on_signal(gpointer self) {
    static_cast<SafeClose*>(self)->begin();
    return G_SOURCE_CONTINUE;  // a second signal while closing changes nothing
}

gboolean SafeClose::on_unload_timeout(gpointer self) {
    auto* close = static_cast<SafeClose*>(self);
    close->timeout_source_ = 0;
    close->end_loop();
    return G_SOURCE_REMOVE;
}

void SafeClose::wait_for_storage() const {
    const gint64 deadline = g_get_monotonic_time() + kStorageLimitUs;
    while (g_get_monotonic_time() < deadline) {
        while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
        if (running_network_processes() == 0) return;
        g_usleep(10 * 1000);
    }
}

}  // namespace ferrolith::gtk
