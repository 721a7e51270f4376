#include "shell_window.h"

#include "compat.h"
#include "gobject_ptr.h"
#include "window_icon.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <unistd.h>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace ferrolith::gtk {

namespace {

struct Shell {
    const AppDescription* description = nullptr;
    const RequestHandler* handler = nullptr;
    GtkWidget* window = nullptr;    // owned by GTK (toplevel)
    WebKitWebView* view = nullptr;  // owned by the window
    GObjectPtr<WebKitWebContext> context;
    GObjectPtr<WebKitWebsiteDataManager> manager;
    bool closing = false;
    bool loop_ended = false;
};

std::string user_folder(const gchar* base, const std::string& name) {
    gchar* p = g_build_filename(base, name.c_str(), nullptr);
    std::string s = p;
    g_free(p);
    return s;
}

// --- the private origin ---------------------------------------------------------------

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    Response r = shell->handler->handle(path ? path : "/");

    const gsize size = r.body.size();
    GBytes* bytes = g_bytes_new(r.body.data(), size);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);

    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(r.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), r.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : r.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// --- addresses that leave the vault window ----------------------------------------------

bool is_web_address(const gchar* uri) {
    return uri && (g_str_has_prefix(uri, "http:") || g_str_has_prefix(uri, "https:") ||
                   g_str_has_prefix(uri, "mailto:"));
}

// Only web and mail addresses are handed to the desktop: never a local file or a program.
void open_outside(const gchar* uri) {
    if (!is_web_address(uri)) return;
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) g_clear_error(&error);
}

bool is_own_origin(const Shell* shell, const gchar* uri) {
    return uri && g_str_has_prefix(uri, (shell->description->scheme + ":").c_str());
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // A link with a target: shown in the user's browser, the vault page stays as it is.
        open_outside(uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // The vault page never leaves the private origin: web addresses open in the user's
    // browser; blob:, data: and about: stay with the web view (the export download and the
    // unload at close use them); anything else, such as a dropped file's file: address, is
    // refused.
    if (!uri || is_own_origin(shell, uri) || g_str_has_prefix(uri, "blob:") ||
        g_str_has_prefix(uri, "data:") || g_str_has_prefix(uri, "about:"))
        return FALSE;
    open_outside(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    // window.open: open the address outside, create no second web view.
    open_outside(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    return nullptr;
}

// --- downloads --------------------------------------------------------------------------

std::string download_folder() {
    const gchar* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (dir && *dir) return dir;
    return user_folder(g_get_home_dir(), "Downloads");
}

// "name.ext", then "name (1).ext", "name (2).ext"…: never an existing file.
std::string free_file_name(const std::string& folder, const std::string& suggested) {
    gchar* base = g_path_get_basename(suggested.empty() ? "download" : suggested.c_str());
    std::string name = base;
    g_free(base);
    if (name.empty() || name == "." || name == ".." || name == "/") name = "download";
    std::string stem = name, ext;
    if (size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
    }
    std::string candidate = user_folder(folder.c_str(), name);
    for (int i = 1; g_file_test(candidate.c_str(), G_FILE_TEST_EXISTS) && i < 10000; ++i)
        candidate = user_folder(folder.c_str(), stem + " (" + std::to_string(i) + ")" + ext);
    return candidate;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    const std::string folder = download_folder();
    g_mkdir_with_parents(folder.c_str(), 0700);
    webkit_download_set_allow_overwrite(download, FALSE);
    compat::set_download_destination(download, free_file_name(folder, suggested ? suggested : ""));
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

// --- close ------------------------------------------------------------------------------

gboolean quit_loop(gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (!shell->loop_ended) {
        shell->loop_ended = true;
        gtk_main_quit();
    }
    return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (shell->closing && event == WEBKIT_LOAD_FINISHED) quit_loop(shell);
}

// Closing: the window disappears at once; the page is unloaded (its timers and requests
// stop) before the web view is released after the loop.
gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (!shell->closing) {
        shell->closing = true;
        gtk_widget_hide(window);
        g_signal_connect(shell->view, "load-changed", G_CALLBACK(on_load_changed), shell);
        webkit_web_view_load_uri(shell->view, "about:blank");
        g_timeout_add(2000, quit_loop, shell);
    }
    return TRUE;  // the window is destroyed after the loop, once storage is safe
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    // A crashed page comes back: the vault is on disk, the page starts locked.
    if (!shell->closing && reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        webkit_web_view_load_uri(
            view, (shell->description->origin() + shell->description->window.first_page).c_str());
}

// WebKit network processes started by this process that are still running (comm is cut
// to 15 characters: "WebKitNetworkPr").
int running_network_processes() {
    int count = 0;
    const pid_t self = getpid();
    GDir* proc = g_dir_open("/proc", 0, nullptr);
    if (!proc) return 0;
    while (const gchar* name = g_dir_read_name(proc)) {
        if (!g_ascii_isdigit(name[0])) continue;
        gchar* path = g_build_filename("/proc", name, "stat", nullptr);
        gchar* text = nullptr;
        if (g_file_get_contents(path, &text, nullptr, nullptr)) {
            // "pid (comm) state ppid …"; comm may hold spaces and parentheses.
            const std::string stat = text;
            const size_t open = stat.find('('), close = stat.rfind(')');
            if (open != std::string::npos && close != std::string::npos &&
                close + 4 < stat.size()) {
                const std::string comm = stat.substr(open + 1, close - open - 1);
                const char state = stat[close + 2];
                const long ppid = std::strtol(stat.c_str() + close + 4, nullptr, 10);
                if (ppid == self && state != 'Z' && g_str_has_prefix(comm.c_str(), "WebKitNetwork"))
                    ++count;
            }
        }
        g_free(text);
        g_free(path);
    }
    g_dir_close(proc);
    return count;
}

void wait_for_network_process(gint64 limit_us) {
    const gint64 deadline = g_get_monotonic_time() + limit_us;
    while (g_get_monotonic_time() < deadline) {
        while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
        if (running_network_processes() == 0) return;
        g_usleep(10 * 1000);
    }
}

// The installed theme icon when there is one, else the artwork compiled into the program.
void set_default_icon(const std::string& icon_name) {
    if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), icon_name.c_str())) {
        gtk_window_set_default_icon_name(icon_name.c_str());
        return;
    }
    const auto png = window_icon_png();
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (loader && gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr)) {
        if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get()))
            gtk_window_set_default_icon(icon);
    }
}

// True when the machine offers a GPU render node. Without one, WebKit's accelerated
// compositing runs on a software GL rasteriser: every frame goes through an emulated GPU,
// and the first one waits for that stack to start, which costs about a second before the
// page shows. Painting straight to memory is quicker there; the only loss is the slight
// blur behind the dialog scrim and the toast, which needs composited layers.
bool has_render_node() {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (!dir) return false;
    bool found = false;
    while (const char* name = g_dir_read_name(dir))
        if (g_str_has_prefix(name, "renderD")) {
            found = true;
            break;
        }
    g_dir_close(dir);
    return found;
}

}  // namespace

std::string data_folder(const AppDescription& description) {
    return user_folder(g_get_user_data_dir(), description.identifier);
}

int run_shell(const AppDescription& d, const RequestHandler& handler,
              const std::string& start_path) {
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");

    g_set_prgname(d.identifier.c_str());
    g_set_application_name(d.product_name.c_str());
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    gdk_set_program_class(d.identifier.c_str());
    set_default_icon(d.identifier);

    Shell shell;
    shell.description = &d;
    shell.handler = &handler;

    const std::string data_dir = data_folder(d);
    const std::string cache_dir = user_folder(g_get_user_cache_dir(), d.identifier);
    if (g_mkdir_with_parents(data_dir.c_str(), 0700) != 0)
        throw std::runtime_error("cannot create the data folder " + data_dir);

    WebKitWebsiteDataManager* manager = nullptr;
    shell.context =
        GObjectPtr<WebKitWebContext>(compat::new_persistent_context(data_dir, cache_dir, &manager));
    shell.manager = GObjectPtr<WebKitWebsiteDataManager>(manager);
    if (!shell.context) throw std::runtime_error("cannot create the web view's context");

    webkit_web_context_register_uri_scheme(shell.context.get(), d.scheme.c_str(), serve_request,
                                           &shell, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, d.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, d.scheme.c_str());
    g_signal_connect(shell.context.get(), "download-started", G_CALLBACK(on_download_started),
                     nullptr);

    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    g_object_set(settings.get(), "enable-javascript", TRUE,
                 // The page clears the clipboard 25 s after the last copy, without a user
                 // gesture; WebKit refuses such writes unless scripts may use the clipboard.
                 // The same switch lets scripts read it; the policy keeps every script but
                 // the bundle's own out of the page, and the bundle never reads it.
                 "javascript-can-access-clipboard", TRUE, "enable-developer-extras", FALSE,
                 "enable-back-forward-navigation-gestures", FALSE, nullptr);
    if (!has_render_node())
        g_object_set(settings.get(), "hardware-acceleration-policy",
                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);

    shell.view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context.get(),
                                     "settings", settings.get(), nullptr));
    if (!shell.view) throw std::runtime_error("cannot create the web view");
    g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
    g_signal_connect(shell.view, "create", G_CALLBACK(on_create), &shell);
    g_signal_connect(shell.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     &shell);

    shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!shell.window) throw std::runtime_error("cannot create the window");
    GtkWindow* win = GTK_WINDOW(shell.window);
    gtk_window_set_title(win, d.window.title.c_str());
    gtk_window_set_role(win, d.window.label.c_str());
    gtk_window_set_default_size(win, d.window.width, d.window.height);
    gtk_widget_set_size_request(shell.window, d.window.min_width, d.window.min_height);
    gtk_window_set_resizable(win, TRUE);
    gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));
    g_signal_connect(shell.window, "delete-event", G_CALLBACK(on_delete), &shell);

    webkit_web_view_load_uri(shell.view, (d.origin() + start_path).c_str());
    gtk_widget_show_all(shell.window);
    gtk_window_present(win);
    gtk_widget_grab_focus(GTK_WIDGET(shell.view));

    gtk_main();

    // The window is hidden and the page has been unloaded. Release the web view and its
    // context: that ends the profile's session in WebKit's network process, which owns local
    // storage and writes it to disk lazily; it commits what the page stored and exits. Only
    // then may this process end (its helpers die with it), so wait for it, within a bound.
    gtk_widget_destroy(shell.window);
    shell.context = {};
    shell.manager = {};
    wait_for_network_process(5 * G_USEC_PER_SEC);
    return 0;
}

}  // namespace ferrolith::gtk
