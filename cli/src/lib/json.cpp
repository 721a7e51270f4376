/*
 * Parses JSON text in two passes, a bracket count that needs no recursion and then the library's
 * parser, and compares JSON values as numbers.
 */
#include "lib/json.h"

namespace ferrolith::cli {

namespace {

bool nesting_within_limit(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        // Brackets inside a string are text and do not count, and an escaped quote does not end
        // the string.
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

}  // namespace

std::optional<Json> parse_json(std::string_view text) {
    if (!nesting_within_limit(text)) return std::nullopt;
    // With exceptions off, a syntax error comes back as a discarded value instead of being thrown.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

bool same_number(const Json& a, const Json& b) {
    return a.is_number() && b.is_number() && a == b;
}

}  // namespace ferrolith::cli
