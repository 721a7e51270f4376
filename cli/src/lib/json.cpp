/*
 * Wraps the shared strict parser and drops its error text, so callers learn only whether parsing
 * succeeded.
 */
#include "lib/json.h"

#include "common/json_text.h"

namespace ferrolith::cli {

std::optional<Json> parse_json(std::string_view text) {
    std::string error;
    return json_text::parse_strict_as<Json>(text, error);
}

bool same_number(const Json& a, const Json& b) {
    return a.is_number() && b.is_number() && a == b;
}

}  // namespace ferrolith::cli
