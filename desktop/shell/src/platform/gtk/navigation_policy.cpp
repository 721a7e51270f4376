/*
 * Sends navigations and new-window requests through one shared decision and carries out its
 * verdict. Two view signals feed it: one can veto a navigation, the other answers requests for a
 * new view. Both read the same caller-owned origin string through their user data, with no copy
 * made.
 */
#include "platform/gtk/navigation_policy.h"

#include "lib/navigation.h"
#include "platform/gtk/gobject_ptr.h"

namespace ferrolith::gtk {

namespace {

NavigationDecision decide(const std::string& origin, WebKitNavigationAction* action,
                          NavigationKind kind) {
    // A missing URI becomes an empty string, so the decision still gets a valid address argument.
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    return decide_navigation(
        origin, {uri ? uri : "", kind, webkit_navigation_action_is_user_gesture(action) != FALSE});
}

void open_outside(const std::string& address) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error))
        GErrorPtr{error};  // nothing to open it with: the page stays as it is
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    // Response decisions are left to WebKit. Returning first matters because the cast below is
    // valid only for navigation decisions.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    const auto& origin = *static_cast<const std::string*>(data);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const NavigationDecision d =
        decide(origin, action,
               type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationKind::NewWindow
                                                                     : NavigationKind::Load);
    switch (d.verdict) {
        case NavigationDecision::Verdict::Stay:
            return FALSE;  // WebKit's own handling: a load, or the export's download
        case NavigationDecision::Verdict::OpenOutside:
            // Launches the address returned by the decision, not the raw request URI, then drops
            // the navigation so the view stays where it is.
            open_outside(d.address);
            webkit_policy_decision_ignore(decision);
            break;
        case NavigationDecision::Verdict::Refuse:
            webkit_policy_decision_ignore(decision);
            break;
    }
    return TRUE;
}

// window.open: the address may open outside; no second web view is ever created.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    const auto& origin = *static_cast<const std::string*>(data);
    const NavigationDecision d = decide(origin, action, NavigationKind::NewWindow);
    // Stay and Refuse have no effect here, since the null return gives the page no new view in any
    // case.
    if (d.verdict == NavigationDecision::Verdict::OpenOutside) open_outside(d.address);
    return nullptr;
}

}  // namespace

void guard_navigation(WebKitWebView* view, const std::string& origin) {
    // GLib's user data is non-const; both handlers cast back to const and do not modify the
    // string.
    auto* data = const_cast<std::string*>(&origin);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), data);
    g_signal_connect(view, "create", G_CALLBACK(on_create), data);
}

}  // namespace ferrolith::gtk
