// The account, token and vault rules of the sync server. Knows nothing of HTTP or SQL:
// the http layer maps requests onto these calls and outcomes onto statuses, the store
// keeps the data.
#pragma once

#include "service/clock.h"
#include "service/login_throttle.h"
#include "service/registration_gate.h"
#include "service/tokens.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ferrolith {

class Store;
struct AccountRecord;

enum class Outcome {
    Ok,
    Invalid,       // the input breaks a rule; `error` says which
    Unauthorized,  // missing, bad, expired or retired token; or a refused login
    Exists,        // registration of a name that is taken
    Conflict,      // stale base version; `vault` holds the current document
    Throttled,     // too many failed logins or registrations; `wait_ms` says how long to wait
    Closed,        // registration is closed on this server
};

// A stored vault as the service hands it out.
struct VaultState {
    std::string vault;  // the document text exactly as received
    int64_t version = 0;
    int64_t updated_at = 0;
};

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

struct Result {
    Outcome outcome = Outcome::Ok;
    std::string error;
    std::string token;
    VaultState vault;
    int64_t wait_ms = 0;
};

// A vault as it arrived: the parsed value for checking and the exact text for storing.
struct IncomingVault {
    const nlohmann::json& value;
    std::string_view text;
};

class SyncService {
public:
    SyncService(Store& store, TokenSigner& tokens, LoginThrottle& throttle,
                RegistrationGate& registrations, Clock clock);

    // Every call may throw StorageUnavailable.
    Result register_account(std::string_view account, std::string_view proof,
                            const IncomingVault& vault, std::string_view address);
    Result login(std::string_view account, std::string_view proof, std::string_view address);
    // The text of the stored header's kdf, or nullopt when the account has no vault.
    std::optional<std::string> lookup_kdf(std::string_view account);
    Result pull(std::string_view token);
    Result push(std::string_view token, const IncomingVault& vault, int64_t base_version);
    // A change of master password: checks the current proof, then stores the new proof and the
    // re-keyed vault together as a compare-and-set on base_version. Ok: a token for the new proof
    // and the new version in `vault`; Conflict: the current document; earlier tokens stop working.
    Result change_proof(std::string_view token, std::string_view current_proof,
                        std::string_view new_proof, const IncomingVault& vault,
                        int64_t base_version);
    // Throws StorageUnavailable when the store does not answer.
    void check_health();

    static constexpr std::size_t kMaxAccountChars = 254;
    static constexpr const char* kLoginRefused = "Invalid account or master password";
    static constexpr const char* kAccountExists = "Account already exists";
    static constexpr const char* kRegistrationClosed = "Registration is closed on this server";

private:
    std::optional<AccountRecord> authenticate(std::string_view token);

    Store& store_;
    TokenSigner& tokens_;
    LoginThrottle& throttle_;
    RegistrationGate& registrations_;
    Clock clock_;
};

// Rule checks shared with the http layer's messages.
std::optional<std::string> check_account_name(std::string_view account);
std::optional<std::string> check_proof_format(std::string_view proof);

}  // namespace ferrolith
