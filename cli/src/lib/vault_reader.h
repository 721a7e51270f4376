// Reads items out of a pulled vault document, decrypting only what is asked for. Every record
// it opens must be vouched for by the vault key: an item's own id, type and updatedAt equal the
// record's clear fields; a tombstone opens to the record's id (and its sealed updatedAt, when
// present, equals the record's). Anything else is a VaultError naming the problem.
#pragma once

#include "lib/json.h"
#include "lib/secure_memory.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ferrolith::cli {

// The records of a document that passed check_pulled_vault; nothing else makes one.
class CheckedRecords {
public:
    const Json& records() const { return records_; }

private:
    explicit CheckedRecords(const Json& records) : records_(records) {}
    friend CheckedRecords check_pulled_vault(const Json& document, std::string_view account);
    const Json& records_;
};

// The clear rules of a vault document, before anything is derived or decrypted: the very
// checks the sync server makes before it stores one (the shape of the header, the key
// settings within what any device will spend, every record's shape, ids of 1 to 64 base64url
// characters, no id twice, bounded nesting and object sizes) and the header's account.
// Throws a VaultError naming the first fault.
CheckedRecords check_pulled_vault(const Json& document, std::string_view account);

class VaultReader {
public:
    VaultReader(SecureBytes vault_key, CheckedRecords records);

    std::size_t record_count() const { return records_.size(); }

    // The item whose id is `id`; nothing when no record has that id, the item was deleted (a
    // tombstone is verified first) or it is in the trash. Decrypts at most one record.
    std::optional<Json> item_by_id(const std::string& id) const;

    // Every item not in the trash (optionally only of one type) in document order, after
    // verifying every tombstone.
    std::vector<Json> items(const std::optional<std::string>& type = std::nullopt) const;

private:
    Json open_item(std::size_t index) const;
    void verify_tombstone(std::size_t index) const;
    bool is_tombstone(std::size_t index) const;
    static bool in_trash(const Json& item);

    SecureBytes vault_key_;
    const Json& records_;
    std::unordered_map<std::string, std::size_t> index_by_id_;
};

}  // namespace ferrolith::cli
