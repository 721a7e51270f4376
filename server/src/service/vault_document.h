// The shape rules for an EncryptedVault arriving from a client. The server never decrypts
// anything; it only makes sure that what it hands to every other device is a document
// those devices can read, and that it belongs to the account that sends it.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace ferrolith {

// nullopt when `vault` is a well-formed document whose header names `account`;
// otherwise the reason, worded for the client ("vault.records[2].cipher.iv must be a string").
std::optional<std::string> check_vault_document(const nlohmann::json& vault,
                                                std::string_view account);

}  // namespace ferrolith
