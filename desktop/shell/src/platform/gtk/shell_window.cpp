#include "platform/gtk/shell_window.h"

#include "lib/accessibility_bus.h"
#include "platform/gtk/compat.h"
#include "platform/gtk/downloads.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/navigation_policy.h"
#include "platform/gtk/ordered_input.h"
#include "platform/gtk/private_origin.h"
#include "platform/gtk/safe_close.h"
#include "platform/gtk/script_dialogs.h"
#include "platform/gtk/session_end.h"
#include "platform/gtk/single_instance.h"
#include "platform/gtk/window_icon.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace ferrolith::gtk {

namespace {

std::string user_folder(const gchar* base, const std::string& name) {
    const GChars path(g_build_filename(base, name.c_str(), nullptr));
    return path.get();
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
    const GDirPtr dir(g_dir_open("/dev/dri", 0, nullptr));
    if (!dir) return false;
    while (const char* name = g_dir_read_name(dir.get()))
        if (g_str_has_prefix(name, "renderD")) return true;
    return false;
}

GObjectPtr<WebKitSettings> page_settings() {
    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    g_object_set(settings.get(), "enable-javascript", TRUE,
                 // The page clears the clipboard 25 s after the last copy, without a user
                 // gesture; WebKit refuses such writes unless scripts may use the clipboard.
                 // The same switch lets scripts read it; the policy keeps every script but
                 // the bundle's own out of the page, and the bundle never reads it.
                 "javascript-can-access-clipboard", TRUE, "enable-developer-extras", FALSE,
                 "enable-back-forward-navigation-gestures", FALSE,
                 // The vault lives in IndexedDB, which this switch governs.
                 "enable-html5-database", TRUE,
                 // What the one page never uses costs start-up time and memory: no WebGL,
                 // media, audio, cameras, page cache or DNS prefetching.
                 "enable-webgl", FALSE, "enable-webaudio", FALSE, "enable-media", FALSE,
                 "enable-media-stream", FALSE, "enable-mediasource", FALSE,
                 "enable-encrypted-media", FALSE, "enable-webrtc", FALSE, "enable-page-cache",
                 FALSE, "enable-dns-prefetching", FALSE, "enable-hyperlink-auditing", FALSE,
                 "enable-site-specific-quirks", FALSE, "media-playback-requires-user-gesture", TRUE,
                 nullptr);
    if (!has_render_node())
        g_object_set(settings.get(), "hardware-acceleration-policy",
                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    return settings;
}

struct CrashReload {
    const SafeClose* close;
    std::string first_page;  // full address
};

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
    const auto* reload = static_cast<const CrashReload*>(data);
    // A crashed page comes back: the vault is on disk, the page starts locked.
    if (!reload->close->closing() && reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        webkit_web_view_load_uri(view, reload->first_page.c_str());
}

// The one web view a WebDriver session drives; a request for another gets the same one.
WebKitWebView* automated_view = nullptr;

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) {
    return automated_view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    const auto* d = static_cast<const AppDescription*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, d->product_name.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(d->version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

// Without any bus the accessibility bridge can reach, GTK would still load it, and it would
// try to autolaunch a session bus twice before giving up; keep it off in that case only.
void settle_accessibility_bridge() {
    BusSurroundings s;
    s.session_bus_address_set = g_getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
    const GChars socket(g_build_filename(g_get_user_runtime_dir(), "bus", nullptr));
    s.runtime_bus_socket = g_file_test(socket.get(), G_FILE_TEST_EXISTS);
    s.accessibility_bus_address_set = g_getenv("AT_SPI_BUS_ADDRESS") != nullptr;
    s.bridge_choice_set = g_getenv("NO_AT_BRIDGE") != nullptr;
    if (skip_accessibility_bridge(s)) g_setenv("NO_AT_BRIDGE", "1", FALSE);
}

}  // namespace

std::string data_folder(const AppDescription& description) {
    return user_folder(g_get_user_data_dir(), description.identifier);
}

int run_shell(const AppDescription& d, const RequestHandler& handler, const ShellOptions& options) {
    // Everything this process and its web processes create is the user's alone: the profile
    // and, above all, the export download, which holds every secret in plain text. The mode
    // is set at creation, so there is no moment when another user could open the file.
    umask(077);

    const std::string data_dir = data_folder(d);
    if (g_mkdir_with_parents(data_dir.c_str(), 0700) != 0)
        throw std::runtime_error("cannot create the data folder " + data_dir);
    const char* startup_id = g_getenv("DESKTOP_STARTUP_ID");
    InstanceClaim claim = claim_profile(data_dir, startup_id ? startup_id : "");
    if (!claim.owner) return 0;  // the running window has been presented

    settle_accessibility_bridge();
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
    g_set_prgname(d.identifier.c_str());
    g_set_application_name(d.product_name.c_str());
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    gdk_set_program_class(d.identifier.c_str());
    set_default_icon(d.identifier);

    const std::string cache_dir = user_folder(g_get_user_cache_dir(), d.identifier);
    compat::PersistentContext web = compat::new_persistent_context(data_dir, cache_dir);
    if (!web.context) throw std::runtime_error("cannot create the web view's context");
    // One page served from memory: WebKit's memory and page caches would only hold copies.
    webkit_web_context_set_cache_model(web.context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_private_origin(web.context.get(), d.scheme, handler);
    save_downloads_in_download_folder(web.context.get());

    WindowPtr window(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    if (!window) throw std::runtime_error("cannot create the window");
    if (options.allow_automation) {
        webkit_web_context_set_automation_allowed(web.context.get(), TRUE);
        g_signal_connect(web.context.get(), "automation-started", G_CALLBACK(on_automation_started),
                         const_cast<AppDescription*>(&d));
    }
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web.context.get(), "settings", page_settings().get(),
        "user-content-manager", content.get(), "is-controlled-by-automation",
        options.allow_automation ? TRUE : FALSE, nullptr));
    if (!view) throw std::runtime_error("cannot create the web view");
    GtkWindow* win = GTK_WINDOW(window.get());
    gtk_window_set_title(win, d.window.title.c_str());
    gtk_window_set_role(win, d.window.label.c_str());
    gtk_window_set_default_size(win, d.window.width, d.window.height);
    gtk_widget_set_size_request(window.get(), d.window.min_width, d.window.min_height);
    gtk_window_set_resizable(win, TRUE);
    gtk_container_add(GTK_CONTAINER(window.get()), GTK_WIDGET(view));  // the window owns it

    const std::string origin = d.origin();
    guard_navigation(view, origin);
    present_script_dialogs(view, win, d.product_name);
    // Before the first page loads, so that it already reports the keys it sees.
    std::optional<OrderedInput> ordered_input;
    ordered_input.emplace(window.get(), view, content.get());
    SafeClose close(window.get(), view);
    CrashReload reload{&close, origin + d.window.first_page};
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     &reload);
    SessionEndWatch session(d.identifier, [&close] { close.begin(); });
    claim.owner->listen([&close, win](const std::string& id) {
        if (close.closing()) return false;
        if (!id.empty()) gtk_window_set_startup_id(win, id.c_str());
        gtk_window_present(win);
        return true;
    });

    if (options.allow_automation) automated_view = view;
    webkit_web_view_load_uri(view, (origin + options.start_path).c_str());
    gtk_widget_show_all(window.get());
    gtk_window_present(win);
    gtk_widget_grab_focus(GTK_WIDGET(view));

    gtk_main();
    ordered_input.reset();  // it holds on to the view, which goes next

    // The window is hidden and the page unloaded. Releasing the web view and its context
    // ends the profile's session in WebKit's network process, which commits what the page
    // stored and exits; only then may this process end (its helpers die with it).
    window.reset();
    web = {};
    close.wait_for_storage();
    session.acknowledge_end();
    return 0;
}

}  // namespace ferrolith::gtk
