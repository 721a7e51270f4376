// Strict JSON reading that keeps the original text available: the vault is stored and
// returned exactly as received, so we validate through a parsed value but hand the raw
// member text to the store.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace ferrolith::json_text {

// Parses RFC 8259 JSON; objects with a repeated member name are refused, because readers
// disagree on which of the repeats wins and a checked value could differ from the one a
// client later reads. On failure returns nullopt and sets `error` to a short description.
std::optional<nlohmann::json> parse_strict(std::string_view text, std::string& error);

// The exact text of member `name` of the object that `object_text` holds. `object_text`
// must already be valid JSON (checked by parse_strict) with an object at its top.
std::optional<std::string_view> member_text(std::string_view object_text, std::string_view name);

}  // namespace ferrolith::json_text
