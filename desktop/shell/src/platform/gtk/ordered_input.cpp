#include "platform/gtk/ordered_input.h"

#include "platform/gtk/gobject_ptr.h"

#include <optional>
#include <string>
#include <utility>

namespace ferrolith::gtk {

namespace {

// A script world of the shell's own: its listener and message channel are invisible to the
// page's scripts, which can neither post to it nor stop it hearing a key.
constexpr const char* kWorld = "ferrolith-input-order";
constexpr const char* kChannel = "keySeen";
// Listens before any of the page's own listeners (it is there before the page's scripts
// run, capturing at the window), and reports as the page begins to handle a key: the text
// goes in later in the same task, before the web process reads the next message.
constexpr const char* kReporter =
    "addEventListener('keydown', (e) => { if (e.isTrusted) "
    "webkit.messageHandlers.keySeen.postMessage(0); }, true);"
    "addEventListener('keyup', (e) => { if (e.isTrusted) "
    "webkit.messageHandlers.keySeen.postMessage(0); }, true);";
// The longest a press is held for a page that does not catch up: a page busy that long is
// hung, and holding on would only make the window feel dead once it wakes.
constexpr guint kWaitLimitMs = 2000;

std::optional<InputKind> kind_of(const GdkEvent* event) {
    switch (event->type) {
        case GDK_KEY_PRESS:
            return InputKind::KeyPress;
        case GDK_KEY_RELEASE:
            return InputKind::KeyRelease;
        case GDK_BUTTON_PRESS:
        case GDK_2BUTTON_PRESS:
        case GDK_3BUTTON_PRESS:
        case GDK_TOUCH_BEGIN:
            return InputKind::Press;
        case GDK_BUTTON_RELEASE:
        case GDK_MOTION_NOTIFY:
        case GDK_SCROLL:
        case GDK_ENTER_NOTIFY:
        case GDK_LEAVE_NOTIFY:
        case GDK_TOUCH_UPDATE:
        case GDK_TOUCH_END:
        case GDK_TOUCH_CANCEL:
        case GDK_TOUCHPAD_SWIPE:
        case GDK_TOUCHPAD_PINCH:
            return InputKind::Other;
        default:
            return std::nullopt;  // not input: drawing, focus, the window's size and state
    }
}

// GTK's own handler, put back when this object goes.
void gtk_handles(GdkEvent* event, gpointer) {
    gtk_main_do_event(event);
}

bool is_multiple_press(const GdkEvent* event) {
    return event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS;
}

}  // namespace

OrderedInput::OrderedInput(GtkWidget* window, WebKitWebView* view,
                           WebKitUserContentManager* content)
    : window_(window), view_(view), content_(content), answers_(g_cancellable_new()) {
    const std::string signal = std::string("script-message-received::") + kChannel;
    key_seen_handler_ = g_signal_connect(content_, signal.c_str(), G_CALLBACK(on_key_seen), this);
    webkit_user_content_manager_register_script_message_handler_in_world(content_, kChannel,
                                                                         kWorld);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        kReporter, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
    // A new page has seen none of the keys sent to the old one.
    load_handler_ = g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    gdk_event_handler_set(on_event, this, nullptr);
}

OrderedInput::~OrderedInput() {
    gdk_event_handler_set(gtk_handles, nullptr, nullptr);
    g_cancellable_cancel(answers_);
    g_object_unref(answers_);
    if (wait_timer_) g_source_remove(wait_timer_);
    g_signal_handler_disconnect(view_, load_handler_);
    g_signal_handler_disconnect(content_, key_seen_handler_);
    webkit_user_content_manager_unregister_script_message_handler_in_world(content_, kChannel,
                                                                           kWorld);
}

bool OrderedInput::is_window_input(const GdkEvent* event) const {
    GdkWindow* own = gtk_widget_get_window(window_);
    return own && event->any.window && gdk_window_get_toplevel(event->any.window) == own;
}

void OrderedInput::on_event(GdkEvent* event, gpointer data) {
    auto* self = static_cast<OrderedInput*>(data);
    const std::optional<InputKind> kind = kind_of(event);
    if (!kind || !self->is_window_input(event)) {
        gtk_main_do_event(event);
        return;
    }
    InputEvent e{*kind};
    if (*kind == InputKind::KeyPress || *kind == InputKind::KeyRelease) {
        e.keycode = event->key.hardware_keycode;
        e.time = event->key.time;
    }
    const bool was_holding = self->order_.front() != nullptr;
    // Held events are copies: GDK frees its own once this returns.
    if (self->order_.arrive(e, [event] { return GdkEventPtr(gdk_event_copy(event)); })) {
        gtk_main_do_event(event);
        return;
    }
    if (!was_holding) self->settle();
}

void OrderedInput::deliver(GdkEventPtr event) {
    // For a double or triple click GDK sends a plain press and then the press that says so;
    // the web view drops the plain one when it sees the other next in GDK's queue. A held
    // pair is not in that queue any more, so the plain press is dropped here instead.
    if (event->type == GDK_BUTTON_PRESS) {
        const GdkEventPtr* after = order_.front();
        if (after && is_multiple_press(after->get())) return;
    }
    gtk_main_do_event(event.get());
}

void OrderedInput::settle() {
    while (std::optional<GdkEventPtr> event = order_.next()) deliver(std::move(*event));
    if (order_.take_round_trip())
        webkit_web_view_evaluate_javascript(view_, "0", -1, kWorld, nullptr, answers_, on_answer,
                                            this);
    if (order_.waiting() && !wait_timer_) {
        wait_timer_ = g_timeout_add(kWaitLimitMs, on_wait_too_long, this);
    } else if (!order_.waiting() && wait_timer_) {
        g_source_remove(wait_timer_);
        wait_timer_ = 0;
    }
}

void OrderedInput::give_up() {
    order_.give_up();
    settle();
}

void OrderedInput::on_key_seen(WebKitUserContentManager*, gpointer, gpointer data) {
    auto* self = static_cast<OrderedInput*>(data);
    self->order_.page_saw_key();
    self->settle();
}

void OrderedInput::on_answer(GObject* view, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw);
    if (value) g_object_unref(value);
    const GErrorPtr error(raw);
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    // An error is an answer too: the web process has come to the script, or is gone.
    auto* self = static_cast<OrderedInput*>(data);
    self->order_.page_answered();
    self->settle();
}

void OrderedInput::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_STARTED) static_cast<OrderedInput*>(data)->give_up();
}

gboolean OrderedInput::on_wait_too_long(gpointer data) {
    auto* self = static_cast<OrderedInput*>(data);
    self->wait_timer_ = 0;
    self->give_up();
    return G_SOURCE_REMOVE;
}

}  // namespace ferrolith::gtk
