// JSON as the vault uses it: members keep the order in which they were written.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace ferrolith::cli {

using Json = nlohmann::ordered_json;

// Deepest nesting accepted from outside; a vault document needs five levels.
inline constexpr int kMaxJsonDepth = 32;

// Parses text from outside: nothing when it is not JSON or nests deeper than kMaxJsonDepth
// (checked first, so hostile nesting cannot exhaust the stack).
std::optional<Json> parse_json(std::string_view text);

// Whether a member is a JSON number and equal to another number.
bool same_number(const Json& a, const Json& b);

}  // namespace ferrolith::cli
