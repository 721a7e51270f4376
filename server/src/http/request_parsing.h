// Reading what a request carries: the query, the bearer token, the client's address and the
// members of a JSON body. Each reader either yields the value or the answer that refuses it.
#pragma once

#include "http/message.h"
#include "service/sync_service.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ferrolith::http {

// Percent-decodes one query component. A "+" stays a "+": clients encode spaces as %20
// and a plus sign is common in e-mail style account names.
std::string percent_decode(std::string_view s);
// The decoded value of `name` in the raw request target's query, if present.
std::optional<std::string> query_value(std::string_view target, std::string_view name);
// The target's path, percent-decoded, without its query.
std::string target_path(std::string_view target);

// The client's address: the socket's peer, or, when a trusted proxy forwards, the last
// X-Forwarded-For entry.
std::string client_address(const Request& req, bool trust_forwarded_for);

// A value or the answer that refuses the request.
template <class T>
using Read = std::variant<T, Response>;

// A small request body, parsed whole (only routes whose bodies are a few KiB use it).
Read<nlohmann::json> json_body(const Request& req);
// A body that carries a vault, read in one streaming pass; the vault itself is a view into
// the request's body.
Read<VaultBody> vault_body(const Request& req);
Read<CheckedVault> vault_field(const VaultBody& body);
Read<std::string> string_field(const nlohmann::json& fields, const char* name);
Read<int64_t> version_field(const nlohmann::json& fields, const char* name);
Read<std::string> bearer_token(const Request& req);

}  // namespace ferrolith::http
