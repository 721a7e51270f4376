/*
 * Checks a pulled vault document and hands out its decrypted items. check_pulled_vault must come
 * first, since it makes the CheckedRecords a VaultReader is built from. The reader then indexes
 * records by id and decrypts on request, comparing what was sealed with the record's clear fields
 * before anything is returned. A mismatch throws, so a caller can tell tampered data from an item
 * that is merely absent. The reader refers to the document's records without copying them.
 */
#include "lib/vault_reader.h"

#include "common/vault_document.h"
#include "lib/errors.h"
#include "lib/vault_keys.h"

namespace ferrolith::cli {

namespace {

// Names a record for error messages, counting from one: index 0 with the id abc reads "record 1
// (id abc)".
std::string record_name(std::size_t index, const Json& record) {
    std::string text = "record " + std::to_string(index + 1);
    auto id = record.find("id");
    if (id != record.end() && id->is_string()) text += " (id " + id->get<std::string>() + ")";
    return text;
}

std::optional<Json> open_json(const SecureBytes& key, const Json& envelope) {
    std::optional<SecureBytes> plain = open_envelope(key, envelope);
    if (!plain) return std::nullopt;
    return parse_json(
        std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
}

}  // namespace

// The document is serialised for the check with malformed UTF-8 replaced, because dump would
// otherwise throw its own exception instead of leading to a VaultError.
CheckedRecords check_pulled_vault(const Json& document, std::string_view account) {
    // The server's own rules, run on the document as this program holds it: a vault it would
    // not store is one no device should read.
    std::optional<std::string> fault = check_vault_document(
        document.dump(-1, ' ', false, Json::error_handler_t::replace), account);
    if (fault && *fault == kOtherAccountText)
        throw VaultError("The server sent the vault of another account; refused.");
    if (fault) {
        throw VaultError("The server sent a vault that breaks the vault format (" + *fault +
                         "); refused.");
    }
    // The result holds a reference into the document, so the document must outlive it and any
    // VaultReader made from it.
    return CheckedRecords(document["records"]);
}

VaultReader::VaultReader(SecureBytes vault_key, CheckedRecords records)
    : vault_key_(std::move(vault_key)), records_(records.records()) {
    index_by_id_.reserve(records_.size());
    // The position serves as the record's handle throughout the class, so the records must not be
    // reordered or removed while the reader is in use.
    for (std::size_t i = 0; i < records_.size(); ++i)
        index_by_id_.emplace(records_[i]["id"].get<std::string>(), i);
}

// Only a boolean true counts as deleted; a missing field, false or the number 1 leaves the record
// an ordinary item.
bool VaultReader::is_tombstone(std::size_t index) const {
    auto deleted = records_[index].find("deleted");
    return deleted != records_[index].end() && deleted->is_boolean() && deleted->get<bool>();
}

Json VaultReader::open_item(std::size_t index) const {
    const Json& record = records_[index];
    std::optional<Json> item = open_json(vault_key_, record["cipher"]);
    if (!item || !item->is_object()) {
        throw VaultError("The server sent an item the vault key does not open: " +
                         record_name(index, record) + ".");
    }
    // An absent field reads as JSON null, so an item sealed without an id fails the comparison
    // below instead of passing unnoticed.
    auto field = [&](const char* key) {
        auto it = item->find(key);
        return it == item->end() ? Json() : *it;
    };
    if (field("id") != record["id"] || field("type") != record["type"]) {
        throw VaultError("The server sent " + record_name(index, record) +
                         " carrying another item's contents; refused.");
    }
    // Id and type stay the same across edits, so they cannot expose an older ciphertext put back
    // under a newer record. The time can: a record saying 200 over contents sealed at 100 is
    // refused.
    if (!same_number(field("updatedAt"), record["updatedAt"])) {
        throw VaultError("The server sent " + record_name(index, record) +
                         " with a time that does not match its sealed contents (an old version "
                         "replayed?); refused.");
    }
    return std::move(*item);
}

void VaultReader::verify_tombstone(std::size_t index) const {
    const Json& record = records_[index];
    std::optional<Json> sealed = open_json(vault_key_, record["cipher"]);
    // A deletion seals its id and, since deletions are timed, its time; nothing else. An item's
    // own record marked deleted opens to more, and is not a deletion this vault made.
    bool vouched =
        sealed && sealed->is_object() && sealed->contains("id") && (*sealed)["id"] == record["id"];
    if (vouched) {
        // For the record id a, sealed contents of just that id pass, and so does a matching
        // updatedAt beside it. An extra type field, or a different time, fails.
        for (const auto& [key, value] : sealed->items()) {
            bool timed = key == "updatedAt" && same_number(value, record["updatedAt"]);
            if (key != "id" && !timed) vouched = false;
        }
    }
    if (!vouched) {
        throw VaultError("The server sent a deletion of " + record_name(index, record) +
                         " that the vault key does not vouch for; refused.");
    }
}

// An item in the window's trash is on its way to deletion: the command line leaves it out as
// it leaves out a deleted one.
bool VaultReader::in_trash(const Json& item) {
    auto it = item.find("trashedAt");
    return it != item.end() && it->is_number();
}

std::optional<Json> VaultReader::item_by_id(const std::string& id) const {
    auto it = index_by_id_.find(id);
    if (it == index_by_id_.end()) return std::nullopt;
    // Verified before the empty result is returned, so a forged deletion raises an error and does
    // not look like a missing item.
    if (is_tombstone(it->second)) {
        verify_tombstone(it->second);
        return std::nullopt;
    }
    Json item = open_item(it->second);
    if (in_trash(item)) return std::nullopt;
    return item;
}

// Tombstones are verified whatever type is asked for. The clear type decides which other records
// are decrypted, and open_item then confirms it against the sealed one. One record that fails
// throws, so the caller gets no partial list.
std::vector<Json> VaultReader::items(const std::optional<std::string>& type) const {
    std::vector<Json> out;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        if (is_tombstone(i)) {
            verify_tombstone(i);
        } else if (!type || records_[i]["type"] == *type) {
            Json item = open_item(i);
            if (!in_trash(item)) out.push_back(std::move(item));
        }
    }
    return out;
}

}  // namespace ferrolith::cli
