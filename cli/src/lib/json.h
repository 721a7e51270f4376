// JSON as the vault uses it: members keep the order in which they were written.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace ferrolith::cli {

using Json = nlohmann::ordered_json;

// Parses text from outside by the server's own strict rules: nothing when it is not JSON,
// nests deeper than 32 levels (checked as it is read, so hostile nesting cannot exhaust the
// stack), repeats a member name, or holds more values than its size warrants.
std::optional<Json> parse_json(std::string_view text);

// Whether a member is a JSON number and equal to another number.
bool same_number(const Json& a, const Json& b);

}  // namespace ferrolith::cli
