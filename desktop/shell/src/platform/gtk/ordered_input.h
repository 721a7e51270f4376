// Input in the order the user gave it: a click never reaches the page ahead of keys typed
// before it (lib/input_order.h holds the rules). Sits in front of GTK's own event handling for
// the whole program and acts only on the window's input.
#pragma once

#include "lib/input_order.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace ferrolith::gtk {

struct GdkEventDeleter {
    void operator()(GdkEvent* e) const { gdk_event_free(e); }
};
using GdkEventPtr = std::unique_ptr<GdkEvent, GdkEventDeleter>;

class OrderedInput {
public:
    // `content` must be the view's user content manager: the page reports each key event it
    // sees through it, from a script world of its own the page's scripts cannot reach.
    OrderedInput(GtkWidget* window, WebKitWebView* view, WebKitUserContentManager* content);
    ~OrderedInput();
    OrderedInput(const OrderedInput&) = delete;
    OrderedInput& operator=(const OrderedInput&) = delete;

private:
    static void on_event(GdkEvent* event, gpointer self);
    static void on_key_seen(WebKitUserContentManager*, gpointer message, gpointer self);
    static void on_answer(GObject* view, GAsyncResult* result, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_wait_too_long(gpointer self);
    bool is_window_input(const GdkEvent* event) const;
    void deliver(GdkEventPtr event);
    void settle();  // hands on what may go, asks for a round trip, keeps the bound on the wait
    void give_up();

    GtkWidget* window_;
    WebKitWebView* view_;
    WebKitUserContentManager* content_;
    GCancellable* answers_;  // cancelled when this object goes: late answers find nothing
    gulong key_seen_handler_ = 0;
    gulong load_handler_ = 0;
    guint wait_timer_ = 0;
    InputOrder<GdkEventPtr> order_;
};

}  // namespace ferrolith::gtk
