// The navigation rule as a table: what stays in the vault window, what the desktop opens,
// and what goes nowhere.
#include "lib/navigation.h"

#include <gtest/gtest.h>

using namespace ferrolith;
using Verdict = NavigationDecision::Verdict;

namespace {

constexpr std::string_view kOrigin = "ferrolith://localhost";

struct Case {
    const char* address;
    NavigationKind kind;
    bool gesture;
    Verdict verdict;
    const char* opened;  // what the desktop receives, for OpenOutside
};

constexpr auto Load = NavigationKind::Load;
constexpr auto NewWindow = NavigationKind::NewWindow;

const Case kCases[] = {
    // The page's own origin stays, with or without a gesture (start-up and reloads have none).
    {"ferrolith://localhost", Load, false, Verdict::Stay, ""},
    {"ferrolith://localhost/", Load, false, Verdict::Stay, ""},
    {"ferrolith://localhost/index.html?x=1#top", Load, false, Verdict::Stay, ""},
    {"ferrolith://localhost?q", Load, false, Verdict::Stay, ""},
    // Look-alikes of the own origin are another origin: refused, never opened outside.
    {"ferrolith://other/", Load, true, Verdict::Refuse, ""},
    {"ferrolith://localhost.evil/", Load, true, Verdict::Refuse, ""},
    {"ferrolith://localhost:8080/", Load, true, Verdict::Refuse, ""},
    {"ferrolith://localhost@evil/", Load, true, Verdict::Refuse, ""},
    {"ferrolith:/localhost/", Load, true, Verdict::Refuse, ""},
    {"ferrolith:", Load, true, Verdict::Refuse, ""},
    // The export download's blob: address of the own origin stays; another origin's does not.
    {"blob:ferrolith://localhost/6c1f0c9e-0d1a", Load, false, Verdict::Stay, ""},
    {"blob:ferrolith://other/6c1f0c9e-0d1a", Load, true, Verdict::Refuse, ""},
    // The blank page the window unloads to at close; no other about: or data: page.
    {"about:blank", Load, false, Verdict::Stay, ""},
    {"about:srcdoc", Load, true, Verdict::Refuse, ""},
    {"data:text/html,<h1>hi</h1>", Load, true, Verdict::Refuse, ""},
    // Web addresses go to the browser, on a gesture only.
    {"https://example.com/a?b=c#d", Load, true, Verdict::OpenOutside,
     "https://example.com/a?b=c#d"},
    {"http://example.com/", NewWindow, true, Verdict::OpenOutside, "http://example.com/"},
    {"HTTPS://EXAMPLE.COM/", NewWindow, true, Verdict::OpenOutside, "HTTPS://EXAMPLE.COM/"},
    {"https://example.com/", NewWindow, false, Verdict::Refuse, ""},
    {"https://example.com/", Load, false, Verdict::Refuse, ""},
    {"https://", NewWindow, true, Verdict::Refuse, ""},
    {"https://exa mple.com/", NewWindow, true, Verdict::Refuse, ""},
    {"https://example.com/\n", NewWindow, true, Verdict::Refuse, ""},
    // Mail addresses lose their query and fragment (attach=, body= …).
    {"mailto:a@example.com", NewWindow, true, Verdict::OpenOutside, "mailto:a@example.com"},
    {"mailto:a@example.com?attach=/home/u/.ssh/id_ed25519", NewWindow, true, Verdict::OpenOutside,
     "mailto:a@example.com"},
    {"MAILTO:a@example.com#x", Load, true, Verdict::OpenOutside, "mailto:a@example.com"},
    {"mailto:?to=a@example.com", NewWindow, true, Verdict::Refuse, ""},
    {"mailto:a@example.com", NewWindow, false, Verdict::Refuse, ""},
    // Nothing else reaches the system, gesture or not.
    {"file:///etc/passwd", Load, true, Verdict::Refuse, ""},
    {"file:///home/u/export.json", NewWindow, true, Verdict::Refuse, ""},
    {"javascript:alert(1)", NewWindow, true, Verdict::Refuse, ""},
    {"ftp://example.com/", NewWindow, true, Verdict::Refuse, ""},
    {"ssh://example.com/", NewWindow, true, Verdict::Refuse, ""},
    {"x-scheme-handler:run", NewWindow, true, Verdict::Refuse, ""},
    {"ferrolith://localhost/", NewWindow, true, Verdict::Refuse, ""},
    {"", Load, true, Verdict::Refuse, ""},
};

TEST(Navigation, DecidesEveryCaseOfTheTable) {
    for (const Case& c : kCases) {
        const NavigationDecision d = decide_navigation(kOrigin, {c.address, c.kind, c.gesture});
        EXPECT_EQ(d.verdict, c.verdict) << c.address << (c.kind == Load ? " load" : " new window")
                                        << (c.gesture ? " with gesture" : " without gesture");
        if (c.verdict == Verdict::OpenOutside)
            EXPECT_EQ(d.address, c.opened) << c.address;
        else
            EXPECT_EQ(d.address, "") << c.address;
    }
}

TEST(Navigation, AnEmptyOriginOwnsNothing) {
    EXPECT_FALSE(is_own_origin("", "ferrolith://localhost/"));
    EXPECT_FALSE(is_own_origin("", ""));
}

}  // namespace
