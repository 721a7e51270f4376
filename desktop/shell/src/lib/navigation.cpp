#include "lib/navigation.h"

#include <algorithm>
#include <cctype>

namespace ferrolith {

namespace {

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

bool has_space_or_control(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
    });
}

}  // namespace

bool is_own_origin(std::string_view origin, std::string_view address) {
    if (origin.empty() || !address.starts_with(origin)) return false;
    if (address.size() == origin.size()) return true;
    const char next = address[origin.size()];
    return next == '/' || next == '?' || next == '#';
}

std::optional<std::string> outside_address(std::string_view address) {
    if (address.empty() || has_space_or_control(address)) return std::nullopt;
    if (starts_with_nocase(address, "https://") || starts_with_nocase(address, "http://")) {
        const size_t scheme_end = address.find("://") + 3;
        if (address.size() == scheme_end) return std::nullopt;  // no host
        return std::string(address);
    }
    if (starts_with_nocase(address, "mailto:")) {
        const std::string_view rest = address.substr(7);
        const std::string_view recipients = rest.substr(0, rest.find_first_of("?#"));
        if (recipients.empty()) return std::nullopt;
        return "mailto:" + std::string(recipients);
    }
    return std::nullopt;
}

NavigationDecision decide_navigation(std::string_view origin, const NavigationRequest& request) {
    using Verdict = NavigationDecision::Verdict;
    const std::string_view address = request.address;
    if (request.kind == NavigationKind::Load) {
        // The page's own addresses, the blob: addresses it makes for its export download, and
        // the blank page the window unloads to when it closes.
        if (is_own_origin(origin, address)) return {Verdict::Stay, {}};
        if (address.starts_with("blob:") && is_own_origin(origin, address.substr(5)))
            return {Verdict::Stay, {}};
        if (address == "about:blank") return {Verdict::Stay, {}};
    }
    // Everything else leaves the window, and only when the user asked for it: a script
    // cannot push the user's browser or mail program to an address on its own.
    if (!request.user_gesture) return {Verdict::Refuse, {}};
    if (auto outside = outside_address(address)) return {Verdict::OpenOutside, std::move(*outside)};
    return {Verdict::Refuse, {}};
}

}  // namespace ferrolith
