// Strict, depth-limited JSON reading for text from outside, shared by the server and the
// command line. It keeps the original text available: the server stores and returns a vault
// exactly as received, so it validates through a parsed value but hands the raw member text to
// the store.
#pragma once

#include "vault_format.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrolith::json_text {

// Nesting deeper than this is refused; vault documents need five levels.
inline constexpr std::size_t kMaxDepth = vault_format::kMaxDepth;

// Parses RFC 8259 JSON in one pass, in time and memory linear in the text. Refused: objects
// with a repeated member name (readers disagree on which of the repeats wins, so a checked
// value could differ from the one a client later reads), nesting deeper than kMaxDepth,
// numbers out of the double range, and texts holding more values than one per eight bytes
// (plus a small allowance): a parsed value costs tens of bytes, so a body of empty objects
// would otherwise grow twentyfold in memory. On failure returns nullopt and sets `error` to
// a short description that never quotes the text.
std::optional<nlohmann::json> parse_strict(std::string_view text, std::string& error);
// The same for the other JSON type (nlohmann::ordered_json, which keeps member order).
template <class Json>
std::optional<Json> parse_strict_as(std::string_view text, std::string& error);

// Descriptions shared by every strict reader: they never quote the text (a member name is
// quoted, cut short).
std::string parse_error_text(std::size_t position, const nlohmann::detail::exception& e);
std::string duplicate_member_text(std::string_view name);

// The exact text of member `name` of the object that `object_text` holds. `object_text`
// must already be valid JSON (checked by parse_strict) with an object at its top.
std::optional<std::string_view> member_text(std::string_view object_text, std::string_view name);

// The exact text of each element of the array that `array_text` holds, in order; empty
// when it holds no array. `array_text` must already be valid JSON.
std::vector<std::string_view> element_texts(std::string_view array_text);

}  // namespace ferrolith::json_text
