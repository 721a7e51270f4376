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
#include <unordered_map>
#include <vector>

namespace ferrolith::cli {

class VaultReader {
public:
    // Checks the clear shape of every record (no decryption) and that no id appears twice.
    VaultReader(SecureBytes vault_key, const Json& records);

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
