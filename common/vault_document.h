// The shape rules for an EncryptedVault arriving from a client. The server never decrypts
// anything; it only makes sure that what it hands to every other device is a document
// those devices can read, and that it belongs to the account that sends it.
//
// A body that carries a vault is read in one streaming pass that never builds the document:
// memory grows with the nesting depth and the member names of the objects open on the way
// down (at most kMaxMembers each) and with the ids of the records (at most 64 characters each,
// kept to refuse an id seen twice), never with the number of other values, so a body of a
// million empty objects costs what its text costs.
#pragma once

#include "vault_format.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ferrolith {

// A vault that passed the shape rules, as views into the body it came in.
struct CheckedVault {
    std::string_view text;  // the document exactly as received, for storing
    std::string_view kdf;   // the exact text of its header.kdf
    std::string account;    // header.account (cut short when longer than any account name)
};

// A request body object: its vault, when it has a member of that name, and its other
// members whose values are strings, numbers, booleans or null (bodies have no others).
struct VaultBody {
    nlohmann::json fields = nlohmann::json::object();
    std::optional<CheckedVault> vault;
    std::string vault_error;  // why the vault member breaks the shape rules, when it does
};

// Refused: anything but strict JSON (repeated member names, nesting deeper than
// json_text::kMaxDepth, numbers beyond the double range), an object of more than
// kMaxMembers members and a top level that is not an object. A vault member that breaks the
// shape rules leaves `vault` empty and says why in `vault_error`, worded for the client
// ("vault.records[2].cipher.iv must be a string"). No error quotes the body.
std::variant<VaultBody, std::string> read_vault_body(std::string_view body);

// Why a vault that belongs to another account is refused.
inline constexpr std::string_view kOtherAccountText =
    "vault.header.account does not match the account";

// nullopt when the vault belongs to `account`; otherwise kOtherAccountText.
std::optional<std::string> accept_vault(const CheckedVault& vault, std::string_view account);

// The shape rules and the account check for a vault document on its own: what the server
// checks before it stores a vault, and what the command line checks before it reads one. A
// refusal of the JSON itself reads "vault is not read as JSON: nested deeper than 32 levels".
std::optional<std::string> check_vault_document(std::string_view vault_text,
                                                std::string_view account);

inline constexpr std::size_t kMaxMembers = vault_format::kMaxMembers;

}  // namespace ferrolith
