#include "service/sync_service.h"

#include "service/crypto.h"
#include "service/json_text.h"
#include "service/vault_document.h"
#include "store/store.h"

namespace ferrolith {

namespace {

constexpr std::size_t kProofLength = 43;

struct HashedProof {
    std::string salt_hex;
    std::string hash_hex;
};

// The proof is already a 256-bit digest of a key derived with Argon2id, so one keyed hash
// with a per-account salt is enough: it keeps the stored value from being a usable proof.
std::string proof_hash(std::string_view salt, std::string_view proof) {
    return crypto::hmac_sha256(salt, proof);
}

HashedProof hash_new_proof(std::string_view proof) {
    std::string salt = crypto::random_bytes(16);
    return {crypto::hex_encode(salt), crypto::hex_encode(proof_hash(salt, proof))};
}

bool proof_matches(const AccountRecord& account, std::string_view proof) {
    auto salt = crypto::hex_decode(account.proof_salt);
    auto stored = crypto::hex_decode(account.proof_hash);
    if (!salt || !stored) return false;
    return crypto::equal_constant_time(proof_hash(*salt, proof), *stored);
}

Result fail(Outcome outcome, std::string error = {}) {
    Result r;
    r.outcome = outcome;
    r.error = std::move(error);
    return r;
}

VaultState to_state(StoredVault v) {
    return VaultState{std::move(v.vault), v.version, v.updated_at};
}

// Runs a piece of the service's work and turns the store's own failure into the service's.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const StoreFull& e) {
        throw StorageFull(e.what());
    } catch (const StoreError& e) {
        throw StorageUnavailable(e.what());
    }
}

std::size_t utf8_length(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80) ++n;
    }
    return n;
}

// Names come from JSON bodies (checked by the parser) or from a percent-decoded query,
// which can hold any bytes; PostgreSQL refuses invalid UTF-8 outright.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        int extra = c < 0x80           ? 0
                    : (c >> 5) == 0x6  ? 1
                    : (c >> 4) == 0xE  ? 2
                    : (c >> 3) == 0x1E ? 3
                                       : -1;
        if (extra < 0) return false;
        uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= s.size()) return false;
            unsigned char d = s[i + k];
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0)
            return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

std::optional<std::string> check_account_name(std::string_view account) {
    if (account.empty()) return std::string("account must not be empty");
    if (utf8_length(account) > SyncService::kMaxAccountChars) {
        return std::string("account must be at most 254 characters");
    }
    for (unsigned char c : account) {
        if (c < 0x20 || c == 0x7F)
            return std::string("account must not contain control characters");
    }
    return std::nullopt;
}

std::optional<std::string> check_proof_format(std::string_view proof) {
    if (proof.size() != kProofLength)
        return std::string("authProof must be 43 base64url characters");
    for (char c : proof) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok) return std::string("authProof must be 43 base64url characters");
    }
    return std::nullopt;
}

SyncService::SyncService(Store& store, TokenSigner& tokens, LoginThrottle& throttle,
                         RegistrationGate& registrations, Clock clock)
    : store_(store),
      tokens_(tokens),
      throttle_(throttle),
      registrations_(registrations),
      clock_(std::move(clock)) {}

Result SyncService::register_account(std::string_view account, std::string_view proof,
                                     const IncomingVault& vault, std::string_view address) {
    if (auto e = check_account_name(account)) return fail(Outcome::Invalid, *e);
    if (auto e = check_proof_format(proof)) return fail(Outcome::Invalid, *e);
    if (auto e = check_vault_document(vault.value, account)) return fail(Outcome::Invalid, *e);
    auto header = json_text::member_text(vault.text, "header");
    auto kdf = header ? json_text::member_text(*header, "kdf") : std::nullopt;
    if (!kdf) return fail(Outcome::Invalid, "vault.header.kdf is missing");

    auto place = registrations_.reserve(address);
    if (place.closed) return fail(Outcome::Closed, kRegistrationClosed);
    if (!place.allowed) {
        Result r = fail(Outcome::Throttled,
                        "Too many new accounts from this address; try again in " +
                            std::to_string((place.wait_ms + 59'999) / 60'000) + " min");
        r.wait_ms = place.wait_ms;
        return r;
    }
    HashedProof hashed = hash_new_proof(proof);
    NewAccount row{std::string(account),    hashed.salt_hex,   hashed.hash_hex,
                   std::string(vault.text), std::string(*kdf), clock_()};
    std::optional<int64_t> id;
    try {
        id = guarded([&] { return store_.create_account(row); });
    } catch (...) {
        registrations_.release(address);
        throw;
    }
    if (!id) {
        registrations_.release(address);
        return fail(Outcome::Exists, kAccountExists);
    }
    Result r;
    r.token = tokens_.issue(*id, 0);
    return r;
}

Result SyncService::login(std::string_view account, std::string_view proof,
                          std::string_view address) {
    if (auto e = check_account_name(account)) return fail(Outcome::Invalid, *e);
    if (auto e = check_proof_format(proof)) return fail(Outcome::Invalid, *e);
    if (int64_t wait = throttle_.begin(account, address); wait > 0) {
        Result r = fail(Outcome::Throttled, "Too many failed attempts; try again in " +
                                                std::to_string((wait + 999) / 1000) + " s");
        r.wait_ms = wait;
        return r;
    }
    // In flight from here until finish().
    std::optional<AccountRecord> found;
    try {
        found = guarded([&] { return store_.find_account(account); });
    } catch (...) {
        throttle_.abandon(account, address);
        throw;
    }
    bool ok;
    if (found) {
        ok = proof_matches(*found, proof);
    } else {
        // Spend the same work as a real comparison so timing does not tell names apart.
        AccountRecord dummy{0, {}, std::string(32, '0'), std::string(64, '0'), 0};
        proof_matches(dummy, proof);
        ok = false;
    }
    throttle_.finish(account, address, ok);
    if (!ok) return fail(Outcome::Unauthorized, kLoginRefused);
    Result r;
    r.token = tokens_.issue(found->id, found->proof_generation);
    return r;
}

std::optional<std::string> SyncService::lookup_kdf(std::string_view account) {
    if (account.empty() || !valid_utf8(account)) return std::nullopt;
    return guarded([&] { return store_.find_kdf(account); });
}

std::optional<AccountRecord> SyncService::authenticate(std::string_view token) {
    auto claims = tokens_.verify(token);
    if (!claims) return std::nullopt;
    auto account = guarded([&] { return store_.find_account(claims->account_id); });
    if (!account || account->proof_generation != claims->proof_generation) return std::nullopt;
    return account;
}

Result SyncService::pull(std::string_view token) {
    auto account = authenticate(token);
    if (!account) return fail(Outcome::Unauthorized, "Invalid or expired token");
    auto stored = guarded([&] { return store_.load_vault(account->id); });
    if (!stored) return fail(Outcome::Unauthorized, "Invalid or expired token");
    Result r;
    r.vault = to_state(std::move(*stored));
    return r;
}

Result SyncService::push(std::string_view token, const IncomingVault& vault, int64_t base_version) {
    auto account = authenticate(token);
    if (!account) return fail(Outcome::Unauthorized, "Invalid or expired token");
    if (auto e = check_vault_document(vault.value, account->name))
        return fail(Outcome::Invalid, *e);
    auto header = json_text::member_text(vault.text, "header");
    auto kdf = header ? json_text::member_text(*header, "kdf") : std::nullopt;
    if (!kdf) return fail(Outcome::Invalid, "vault.header.kdf is missing");

    PushOutcome outcome = guarded([&] {
        return store_.push_vault(account->id, base_version, std::string(vault.text),
                                 std::string(*kdf), clock_());
    });
    Result r;
    r.outcome = outcome.accepted ? Outcome::Ok : Outcome::Conflict;
    r.vault = to_state(std::move(outcome.current));
    return r;
}

Result SyncService::change_proof(std::string_view token, std::string_view current_proof,
                                 std::string_view new_proof, const IncomingVault& vault,
                                 int64_t base_version) {
    auto account = authenticate(token);
    if (!account) return fail(Outcome::Unauthorized, "Invalid or expired token");
    if (auto e = check_proof_format(current_proof)) return fail(Outcome::Invalid, *e);
    if (auto e = check_proof_format(new_proof)) {
        return fail(Outcome::Invalid, "newAuthProof must be 43 base64url characters");
    }
    // The token alone is not enough to take the account over: the holder must know the proof.
    if (!proof_matches(*account, current_proof)) return fail(Outcome::Unauthorized, kLoginRefused);
    if (auto e = check_vault_document(vault.value, account->name))
        return fail(Outcome::Invalid, *e);
    auto header = json_text::member_text(vault.text, "header");
    auto kdf = header ? json_text::member_text(*header, "kdf") : std::nullopt;
    if (!kdf) return fail(Outcome::Invalid, "vault.header.kdf is missing");

    HashedProof hashed = hash_new_proof(new_proof);
    ProofChangeOutcome outcome = guarded([&] {
        return store_.change_proof(account->id, account->proof_generation, base_version,
                                   hashed.salt_hex, hashed.hash_hex, std::string(vault.text),
                                   std::string(*kdf), clock_());
    });
    Result r;
    switch (outcome.result) {
        case ProofChange::Changed:
            r.token = tokens_.issue(account->id, account->proof_generation + 1);
            r.vault = to_state(std::move(outcome.current));
            return r;
        case ProofChange::Conflict:
            r.outcome = Outcome::Conflict;
            r.vault = to_state(std::move(outcome.current));
            return r;
        case ProofChange::Superseded:
            break;
    }
    return fail(Outcome::Unauthorized, "Invalid or expired token");
}

void SyncService::check_health() {
    guarded([&] { store_.ping(); });
}

}  // namespace ferrolith
