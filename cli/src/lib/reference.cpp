#include "lib/reference.h"

#include "common/codec.h"
#include "lib/errors.h"

namespace ferrolith::cli {

namespace {

// References are written by hand: a malformed escape is a mistake worth naming.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    if (!codec::percent_decode(text, out, {.strict = true})) return std::nullopt;
    return out;
}

}  // namespace

bool is_reference(std::string_view value) {
    // For a value shorter than the scheme, substr returns what there is, and the comparison fails.
    return value.substr(0, kReferenceScheme.size()) == kReferenceScheme;
}

Reference parse_reference(std::string_view value) {
    std::string_view rest = value.substr(kReferenceScheme.size());
    // The cut comes before decoding, so "a%2Fb/c" names the item "a/b" and the field "c".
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
        // A trailing slash with nothing after it leaves the field unset, as if the slash were
        // absent.
        if (!field->empty()) ref.field = std::move(*field);
    }
    return ref;
}

}  // namespace ferrolith::cli
