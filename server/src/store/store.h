// What the services need from storage. Two implementations: SQLite (one file, the default)
// and PostgreSQL (shared by several server processes). Every method is safe to call from
// many threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ferrolith {

struct AccountRecord {
    int64_t id = 0;
    std::string name;
    std::string proof_salt;  // hex
    std::string proof_hash;  // hex
    int64_t proof_generation = 0;
};

struct NewAccount {
    std::string name;
    std::string proof_salt;
    std::string proof_hash;
    std::string vault;  // the document text exactly as received
    std::string kdf;    // the text of the document's header.kdf
    int64_t now_ms = 0;
};

// Each record is kept as a row with the version that last changed it; the whole document
// is put back together from them (or, for a text that its pieces do not give back, kept as
// received), so it reads as the exact text last pushed whole.
struct StoredVault {
    std::string vault;
    int64_t version = 0;
    int64_t updated_at = 0;
};

// What changed in a vault after a version a device holds.
struct VaultChanges {
    int64_t version = 0;
    int64_t updated_at = 0;
    // The answer holds the whole vault: the version asked about is not one this vault had (it
    // is newer than the vault, or below 1).
    bool full = false;
    std::optional<std::string> header;   // when it changed after that version
    std::optional<std::string> folders;  // likewise
    std::vector<std::string> records;    // exact texts of the records changed after it
    std::vector<std::string> removed;    // ids of the records taken out of the document after it
};

struct PushOutcome {
    bool accepted = false;
    // accepted: the new version and time; refused: the current document and version.
    StoredVault current;
};

enum class ProofChange {
    Changed,     // the new proof and the vault are stored; the generation and the version went up
    Conflict,    // the vault moved past base_version: nothing stored, `current` holds it
    Superseded,  // the proof changed since it was read: nothing stored
};

struct ProofChangeOutcome {
    ProofChange result = ProofChange::Superseded;
    // Changed: the new version and time; Conflict: the current document and version.
    StoredVault current;
};

// Raised when the database cannot be reached or answers with an error.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The database's disk (or its quota) is full: the write was rolled back, and only freeing
// space helps.
class StoreFull : public StoreError {
public:
    using StoreError::StoreError;
};

class Store {
public:
    virtual ~Store() = default;

    // Creates the account and its first vault (version 1) together. nullopt, with nothing
    // written, when the name is taken.
    virtual std::optional<int64_t> create_account(const NewAccount& account) = 0;
    virtual std::optional<AccountRecord> find_account(std::string_view name) = 0;
    virtual std::optional<AccountRecord> find_account(int64_t id) = 0;
    virtual std::optional<std::string> find_kdf(std::string_view name) = 0;
    virtual std::optional<StoredVault> load_vault(int64_t account_id) = 0;
    // Compare-and-set: stores the vault as version base+1 only when the stored version is
    // still `base_version`; otherwise stores nothing and returns the current document. The
    // vault is the request's own text: it is not copied before it is stored.
    virtual PushOutcome push_vault(int64_t account_id, int64_t base_version, std::string_view vault,
                                   const std::string& kdf, int64_t now_ms) = 0;
    // The same compare-and-set, of a document that holds only the records that changed: its
    // header and folders replace the stored ones, each record replaces the one of its id or is
    // added, and every record it does not name stays as it was. A refused push returns only
    // the current version (its caller asks for what changed).
    virtual PushOutcome push_changes(int64_t account_id, int64_t base_version,
                                     std::string_view changes, const std::string& kdf,
                                     int64_t now_ms) = 0;
    // What changed after `since`; nullopt when the account has no vault.
    virtual std::optional<VaultChanges> load_changes(int64_t account_id, int64_t since) = 0;
    // In one transaction: replaces the proof (raising its generation by one) when the generation
    // is still `expected_generation`, and stores the vault as version base+1 when the version is
    // still `base_version`. Either both happen or neither does.
    virtual ProofChangeOutcome change_proof(int64_t account_id, int64_t expected_generation,
                                            int64_t base_version, const std::string& salt,
                                            const std::string& hash, const std::string& vault,
                                            const std::string& kdf, int64_t now_ms) = 0;
    // The secret stored under `name`; when there is none yet, `candidate` is stored and
    // returned. Every caller, in any process sharing the database, gets the same value.
    virtual std::string server_secret(std::string_view name, std::string_view candidate) = 0;
    // Answers a trivial query; throws StoreError when the database does not.
    virtual void ping() = 0;
};

}  // namespace ferrolith
