/*
 * Follows the session manager over D-Bus in three asynchronous steps: get the bus, register as a
 * client, subscribe to that client's signals. A query is answered at once, while an end signal
 * runs the caller's callback and its answer waits for acknowledge_end. The steps share one State
 * by raw pointer, so destruction cancels pending calls and drops the subscription before State is
 * freed.
 */
#include "platform/gtk/session_end.h"

#include "platform/gtk/gobject_ptr.h"

#include <gio/gio.h>

namespace ferrolith::gtk {

namespace {

// Serves as both bus name and interface in RegisterClient; responses and signals use the
// per-client object instead.
constexpr const char* kManager = "org.gnome.SessionManager";
constexpr const char* kManagerPath = "/org/gnome/SessionManager";
constexpr const char* kClientInterface = "org.gnome.SessionManager.ClientPrivate";

}  // namespace

struct SessionEndWatch::State {
    std::string app_id;
    std::function<void()> on_end;
    GObjectPtr<GCancellable> cancel{g_cancellable_new()};
    GObjectPtr<GDBusConnection> bus;
    std::string client_path;
    guint subscription = 0;
    bool end_requested = false;

    void respond(bool ok) {
        // Until registration has completed there is no client object to call, so the response is
        // dropped.
        if (!bus || client_path.empty()) return;
        g_dbus_connection_call(bus.get(), kManager, client_path.c_str(), kClientInterface,
                               "EndSessionResponse", g_variant_new("(bs)", ok, ""), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }

    static void on_client_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* name, GVariant*, gpointer data) {
        auto* s = static_cast<State*>(data);
        if (g_strcmp0(name, "QueryEndSession") == 0) {
            s->respond(true);  // nothing to ask the user: every change is already stored
        } else if (g_strcmp0(name, "EndSession") == 0 || g_strcmp0(name, "Stop") == 0) {
            // Set before the callback so that an acknowledgement made from inside it is still
            // sent. EndSession followed by Stop runs on_end twice, so the callback must tolerate
            // repeats.
            s->end_requested = true;
            s->on_end();
        }
    }

    static void on_registered(GObject* bus, GAsyncResult* result, gpointer data) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
        if (!reply) return;  // cancelled, or no session manager on this bus
        auto* s = static_cast<State*>(data);
        const gchar* path = nullptr;
        // The "&o" format borrows the path from reply, so it is copied into client_path before the
        // unref.
        g_variant_get(reply, "(&o)", &path);
        s->client_path = path;
        g_variant_unref(reply);
        s->subscription = g_dbus_connection_signal_subscribe(
            s->bus.get(), kManager, kClientInterface, nullptr, s->client_path.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, on_client_signal, s, nullptr);
    }

    static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
        GDBusConnection* bus = g_bus_get_finish(result, nullptr);
        // A cancelled request can complete after State is freed, so data must not be used before
        // this check; on_registered keeps the same order.
        if (!bus) return;
        auto* s = static_cast<State*>(data);
        s->bus = GObjectPtr<GDBusConnection>(bus);
        const gchar* startup = g_getenv("DESKTOP_AUTOSTART_ID");
        g_dbus_connection_call(bus, kManager, kManagerPath, kManager, "RegisterClient",
                               g_variant_new("(ss)", s->app_id.c_str(), startup ? startup : ""),
                               G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                               s->cancel.get(), on_registered, s);
    }
};

SessionEndWatch::SessionEndWatch(const std::string& app_id, std::function<void()> on_end)
    : state_(std::make_unique<State>()) {
    state_->app_id = app_id;
    state_->on_end = std::move(on_end);
    // No bus address: no session to follow, and asking GLib for the bus would try to start one.
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) return;
    g_bus_get(G_BUS_TYPE_SESSION, state_->cancel.get(), State::on_bus, state_.get());
}

SessionEndWatch::~SessionEndWatch() {
    g_cancellable_cancel(state_->cancel.get());
    if (state_->subscription)
        g_dbus_connection_signal_unsubscribe(state_->bus.get(), state_->subscription);
}

void SessionEndWatch::acknowledge_end() {
    if (state_->end_requested) state_->respond(true);
    // respond only queues its message. Flushing blocks until it is written out, so a process about
    // to exit still sends it.
    if (state_->bus) g_dbus_connection_flush_sync(state_->bus.get(), nullptr, nullptr);
}

}  // namespace ferrolith::gtk
