/*
 * Splits a secret reference into an item and an optional field. A value must pass is_reference
 * first: parse_reference skips the scheme by length without looking at it, and a value shorter
 * than the scheme would make substr throw std::out_of_range.
 */
#include "lib/reference.h"

#include "lib/errors.h"

namespace ferrolith::cli {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "+" stays a plus here, and a broken escape such as "%4" or "%zz" fails the whole text.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hex_value(text[i + 1]);
        int lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

}  // namespace

bool is_reference(std::string_view value) {
    return value.substr(0, kReferenceScheme.size()) == kReferenceScheme;
}

Reference parse_reference(std::string_view value) {
    std::string_view rest = value.substr(kReferenceScheme.size());
    // The split comes before decoding, so an item name can hold a slash as %2F: "a%2Fb/c" gives
    // item "a/b" and field "c". Later slashes stay in the field.
    std::size_t slash = rest.find('/');
    std::optional<std::string> item = percent_decode(rest.substr(0, slash));
    Reference ref;
    if (!item || item->empty()) {
        throw UserError(
            "A secret reference needs an item, percent-encoded: ferrolith://ITEM/FIELD.");
    }
    ref.item = std::move(*item);
    if (slash != std::string_view::npos) {
        std::optional<std::string> field = percent_decode(rest.substr(slash + 1));
        if (!field) throw UserError("A secret reference has a malformed %-escape in its field.");
        // An empty field, as in "ITEM/", counts as none.
        if (!field->empty()) ref.field = std::move(*field);
    }
    return ref;
}

}  // namespace ferrolith::cli
