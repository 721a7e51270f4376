/*
 * Replaces WebKit's confirm and alert boxes with modal GTK dialogs and reports the confirm answer
 * back. The signal handler blocks in a nested main loop until the user responds, so other events
 * can still run meanwhile. Parent and title come from a small heap record tied to the signal
 * connection.
 */
#include "platform/gtk/script_dialogs.h"

#include "lib/dialog_text.h"

namespace ferrolith::gtk {

namespace {

// Both pointers are borrowed; only this record itself belongs to the connection.
struct DialogOwner {
    GtkWindow* parent;
    const std::string* title;
};

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    const auto type = webkit_script_dialog_get_dialog_type(dialog);
    const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    // Prompts and the leave-page question keep WebKit's own dialog; the product asks neither.
    if (!confirm && type != WEBKIT_SCRIPT_DIALOG_ALERT) return FALSE;
    const auto* owner = static_cast<const DialogOwner*>(data);
    const std::string message = dialog_message(webkit_script_dialog_get_message(dialog));
    // The "%s" format keeps page text from being read as a format string, so "100%" shows
    // literally.
    GtkWidget* box = gtk_message_dialog_new(
        owner->parent,
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(box), owner->title->c_str());
    if (confirm) {
        gtk_dialog_add_buttons(GTK_DIALOG(box), "_Cancel", GTK_RESPONSE_CANCEL, "_OK",
                               GTK_RESPONSE_OK, nullptr);
        // The safe answer is the default: Enter or Escape pressed out of habit changes nothing.
        gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
    } else {
        gtk_dialog_add_button(GTK_DIALOG(box), "_OK", GTK_RESPONSE_OK);
        gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    }
    const gint answer = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    // Closing the dialog or pressing Escape gives a response other than OK, which counts as false;
    // an alert has no answer to set.
    if (confirm) webkit_script_dialog_confirm_set_confirmed(dialog, answer == GTK_RESPONSE_OK);
    return TRUE;
}

// GLib calls this when the handler is disconnected or the view is finalised, so the record lasts
// as long as the handler can run.
void free_owner(gpointer data, GClosure*) {
    delete static_cast<DialogOwner*>(data);
}

}  // namespace

void present_script_dialogs(WebKitWebView* view, GtkWindow* parent, const std::string& title) {
    g_signal_connect_data(view, "script-dialog", G_CALLBACK(on_script_dialog),
                          new DialogOwner{parent, &title}, free_owner, GConnectFlags(0));
}

}  // namespace ferrolith::gtk
