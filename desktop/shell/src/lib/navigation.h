// Where an address the page asks for may go: the vault page stays on its own origin; web and
// mail addresses leave for the user's browser or mail program; nothing else goes anywhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ferrolith {

enum class NavigationKind {
    Load,      // the page itself would move to the address
    NewWindow  // a link with a target, or window.open
};

struct NavigationRequest {
    std::string_view address;
    NavigationKind kind = NavigationKind::Load;
    bool user_gesture = false;  // the user clicked or typed to cause it
};

struct NavigationDecision {
    enum class Verdict {
        Stay,         // the web view goes on with it (own origin, own blob:, the blank page)
        OpenOutside,  // ignore it in the web view; hand `address` to the desktop
        Refuse        // ignore it and hand nothing on
    };
    Verdict verdict = Verdict::Refuse;
    std::string address;  // only for OpenOutside: what the desktop receives
};

// True only for the private origin itself: "<origin>" followed by nothing, "/", "?" or "#".
// "ferrolith://localhost.evil/", "ferrolith://other/" and "ferrolith://localhost:1/" are not it.
bool is_own_origin(std::string_view origin, std::string_view address);

// The form of an address the desktop may open, or nothing: http and https as they are,
// mailto without its query or fragment (mail programs honour "?attach=" and the like).
// Addresses holding spaces or control characters are refused whole.
std::optional<std::string> outside_address(std::string_view address);

NavigationDecision decide_navigation(std::string_view origin, const NavigationRequest& request);

}  // namespace ferrolith
