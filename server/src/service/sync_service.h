// The account, token and vault rules of the sync server. Knows nothing of HTTP or SQL:
// the http layer maps requests onto these calls and their results onto statuses, the store
// keeps the data.
#pragma once

#include "common/clock.h"
#include "common/vault_document.h"
#include "service/change_feed.h"
#include "service/login_throttle.h"
#include "service/registration_gate.h"
#include "service/tokens.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ferrolith {

class Store;
struct AccountRecord;

// Why a call did nothing.
struct Refusal {
    enum Kind {
        Invalid,       // the input breaks a rule; `error` says which
        Unauthorized,  // missing, bad, expired or retired token; or a refused login
        Exists,        // registration of a name that is taken
        Throttled,     // too many failed logins or registrations; `wait_ms` says how long
        Closed,        // registration is closed on this server
        Busy,          // too many request bodies held at once; `wait_ms` says when to retry
    };
    Kind kind;
    std::string error;
    int64_t wait_ms = 0;
};

// A stored vault as the service hands it out.
struct VaultState {
    std::string vault;  // the document text exactly as received
    int64_t version = 0;
    int64_t updated_at = 0;
};

// A push or proof change that found a newer version: nothing was stored.
struct Conflict {
    VaultState current;
};

// What changed in a vault after a version a device merged.
struct VaultChangesState {
    int64_t version = 0;
    // The whole vault: the version asked about is not one this vault had.
    bool full = false;
    std::optional<std::string> header;   // when it changed
    std::optional<std::string> folders;  // when they changed
    std::vector<std::string> records;    // each changed record's text exactly as pushed
    std::vector<std::string> removed;    // ids of records taken out of the document
};

// A push of changes that found a newer version: nothing was stored; `current` holds what
// changed since the push's base version.
struct ChangesConflict {
    VaultChangesState current;
};

struct Token {
    std::string token;
};
struct KdfSettings {
    std::string text;  // the JSON text of a header's kdf
};
struct Stored {
    int64_t version = 0;
    int64_t updated_at = 0;
};
struct ProofChanged {
    std::string token;
    int64_t version = 0;
};

using TokenResult = std::variant<Token, Refusal>;
using KdfResult = std::variant<KdfSettings, Refusal>;
using PullResult = std::variant<VaultState, Refusal>;
using PushResult = std::variant<Stored, Conflict, Refusal>;
using ChangesResult = std::variant<VaultChangesState, Refusal>;
using PushChangesResult = std::variant<Stored, ChangesConflict, Refusal>;
using ProofChangeResult = std::variant<ProofChanged, Conflict, Refusal>;

// The database cannot be reached or answered with an error; the request may be retried.
// The message is for the operator's log, never for the client.
class StorageUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The database is out of space: nothing was written, and retrying soon will not help.
class StorageFull : public StorageUnavailable {
public:
    using StorageUnavailable::StorageUnavailable;
};

class SyncService {
public:
    // Reads (or makes up, the first time) the stored secret behind the stand-in kdf settings;
    // may throw StorageUnavailable.
    SyncService(Store& store, TokenSigner& tokens, LoginThrottle& throttle,
                RegistrationGate& registrations, Clock clock);

    // Checks that need nothing but the client's address or token, made before a body is
    // read. They decide nothing for good: the call itself checks again.
    // A registration takes its place in the limit here, from the head: a place dropped
    // unused is handed back.
    std::variant<RegistrationGate::Place, Refusal> admit_registration(std::string_view address);
    std::optional<Refusal> admit_login(std::string_view address);
    std::optional<Refusal> admit_token(std::string_view token);

    // Every call may throw StorageUnavailable.
    TokenResult register_account(std::string_view account, std::string_view proof,
                                 const CheckedVault& vault, RegistrationGate::Place place);
    TokenResult login(std::string_view account, std::string_view proof, std::string_view address);
    // The stored header's kdf; for a name without a vault, settings made up from the name
    // that cannot be told from real ones and stay the same for that name.
    KdfResult lookup_kdf(std::string_view account);
    PullResult pull(std::string_view token);
    PushResult push(std::string_view token, const CheckedVault& vault, int64_t base_version);
    // What changed after `since`, a version the device merged.
    ChangesResult pull_changes(std::string_view token, int64_t since);
    // Calls `listener` whenever the token's vault changes in this process from now on, until the
    // watch goes; a pull of what changed waits on it. Nullopt when the account's devices hold
    // kMaxWatchesPerAccount watches already (the pull then answers at once).
    std::variant<std::optional<ChangeFeed::Watch>, Refusal> watch_changes(
        std::string_view token, ChangeFeed::Listener listener);
    // A compare-and-set like push(), of a document holding the header, the folders and only
    // the records that changed.
    PushChangesResult push_changes(std::string_view token, const CheckedVault& changes,
                                   int64_t base_version);
    // A change of master password: checks the current proof, then stores the new proof and the
    // re-keyed vault together as a compare-and-set on base_version; earlier tokens stop working.
    ProofChangeResult change_proof(std::string_view token, std::string_view current_proof,
                                   std::string_view new_proof, const CheckedVault& vault,
                                   int64_t base_version);
    // Throws StorageUnavailable when the store does not answer.
    void check_health();

    static constexpr std::size_t kMaxAccountChars = 254;
    // Pulls of one account that may wait for news at once: one person's devices, with room to
    // spare; a client holding more cannot take the places of other accounts.
    static constexpr std::size_t kMaxWatchesPerAccount = 16;
    static constexpr std::size_t kProofChars = 43;
    static constexpr const char* kLoginRefused = "Invalid account or master password";
    static constexpr const char* kAccountExists = "Account already exists";
    static constexpr const char* kRegistrationClosed = "Registration is closed on this server";
    static constexpr const char* kBadToken = "Invalid or expired token";
    static constexpr const char* kAccountEmpty = "account must not be empty";
    static constexpr const char* kAccountControl = "account must not contain control characters";
    static constexpr const char* kAccountNotText = "account must be UTF-8 text";

private:
    std::optional<AccountRecord> authenticate(std::string_view token);
    std::string stand_in_kdf(std::string_view account) const;

    Store& store_;
    TokenSigner& tokens_;
    LoginThrottle& throttle_;
    RegistrationGate& registrations_;
    Clock clock_;
    std::string stand_in_key_;
    ChangeFeed feed_;
};

// Rule checks shared with the http layer's messages; `field` names the member checked.
std::optional<std::string> check_account_name(std::string_view account);
std::optional<std::string> check_proof_format(std::string_view proof,
                                              std::string_view field = "authProof");

}  // namespace ferrolith
