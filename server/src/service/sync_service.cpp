/*
 * Decides what an account, login or vault request may do, has the store carry it out and turns the
 * outcome into a result or a Refusal. Token calls start in authenticate(), which verifies the
 * signature and reads the account's row; a vault sent along is then checked against that row's
 * name before the store is asked to write. Vault updates are compare-and-sets on the caller's base
 * version, so a stale device gets the newer state back instead of overwriting it. Store calls run
 * inside guarded(), and feed_ hears of a change only after the store has accepted it.
 */
#include "service/sync_service.h"

#include "common/codec.h"
#include "common/crypto.h"
#include "common/utf8.h"
#include "common/vault_document.h"
#include "store/store.h"
#include "vault_format.h"

#include <algorithm>

namespace ferrolith {

namespace {

// Stand-in kdf settings look like a new vault's: its costs and a 16-byte salt.
constexpr const char* kStandInSecretName = "kdf-stand-in";
// Both the length of a newly made secret and the least the constructor accepts when it reads one
// back.
constexpr std::size_t kStandInSecretBytes = 32;
using vault_format::kNewVaultLanes;
using vault_format::kNewVaultMemoryKib;
using vault_format::kNewVaultPasses;
using vault_format::kNewVaultSaltBytes;

struct HashedProof {
    std::string salt_hex;
    std::string hash_hex;
};

// The proof is already a 256-bit digest of a key derived with Argon2id, so one keyed hash
// with a per-account salt is enough: it keeps the stored value from being a usable proof.
std::string proof_hash(std::string_view salt, std::string_view proof) {
    return crypto::hmac_sha256(salt, proof);
}

// The salt is used raw as the HMAC key and stored as hex: 16 bytes become 32 characters, the
// 32-byte hash 64. proof_matches() must decode both before it hashes and compares.
HashedProof hash_new_proof(std::string_view proof) {
    std::string salt = crypto::random_bytes(16);
    return {codec::hex_encode(salt), codec::hex_encode(proof_hash(salt, proof))};
}

bool proof_matches(const AccountRecord& account, std::string_view proof) {
    auto salt = codec::hex_decode(account.proof_salt);
    auto stored = codec::hex_decode(account.proof_hash);
    // A row whose hex does not decode counts as a wrong proof, not as an error.
    if (!salt || !stored) return false;
    return crypto::equal_constant_time(proof_hash(*salt, proof), *stored);
}

Refusal refuse(Refusal::Kind kind, std::string error, int64_t wait_ms = 0) {
    return Refusal{kind, std::move(error), wait_ms};
}

Refusal invalid(std::string error) {
    return refuse(Refusal::Invalid, std::move(error));
}

// One answer for forged, expired and retired tokens and for accounts no longer found, so the
// client cannot tell which it was.
Refusal bad_token() {
    return refuse(Refusal::Unauthorized, SyncService::kBadToken);
}

Refusal login_throttled(int64_t wait_ms) {
    // The text rounds up so that it never names too short a wait: 1 ms reads as 1 s and 1500 ms as
    // 2 s. `wait_ms` itself stays exact.
    return refuse(
        Refusal::Throttled,
        "Too many failed attempts; try again in " + std::to_string((wait_ms + 999) / 1000) + " s",
        wait_ms);
}

Refusal registrations_used_up(int64_t wait_ms) {
    return refuse(Refusal::Throttled,
                  "Too many new accounts from this address; try again in " +
                      std::to_string((wait_ms + 59'999) / 60'000) + " min",
                  wait_ms);
}

// The refusal for a registration the gate does not let through now, if any.
std::optional<Refusal> gate_refusal(const RegistrationGate::Decision& d) {
    if (d.closed) return refuse(Refusal::Closed, SyncService::kRegistrationClosed);
    if (!d.allowed) return registrations_used_up(d.wait_ms);
    return std::nullopt;
}

VaultState to_state(StoredVault v) {
    return VaultState{std::move(v.vault), v.version, v.updated_at};
}

VaultChangesState to_changes_state(VaultChanges c) {
    return VaultChangesState{c.version,
                             c.full,
                             std::move(c.header),
                             std::move(c.folders),
                             std::move(c.records),
                             std::move(c.removed)};
}

// Runs a piece of the service's work and turns the store's own failure into the service's.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
    // StorageFull is itself a StorageUnavailable, so a caller that catches only the latter gets
    // both. Exceptions of other types pass through unchanged.
    try {
        return f();
    } catch (const StoreFull& e) {
        throw StorageFull(e.what());
    } catch (const StoreError& e) {
        throw StorageUnavailable(e.what());
    }
}

// Counts code points by skipping continuation bytes (10xxxxxx): "é" is C3 A9 and counts once, for
// C3. The result means something only for valid UTF-8, so check_account_name() validates first.
std::size_t utf8_length(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80) ++n;
    }
    return n;
}

}  // namespace

std::optional<std::string> check_account_name(std::string_view account) {
    if (account.empty()) return std::string(SyncService::kAccountEmpty);
    // The bytes must be unsigned here: as signed chars, those from 0x80 up would be negative, fall
    // below 0x20 and get every non-ASCII name refused.
    for (unsigned char c : account) {
        if (c < 0x20 || c == 0x7F) return std::string(SyncService::kAccountControl);
    }
    // Names come from JSON bodies (checked by the parser) or from a percent-decoded query,
    // which can hold any bytes; PostgreSQL refuses invalid UTF-8 outright.
    if (!utf8::is_valid(account)) return std::string(SyncService::kAccountNotText);
    if (utf8_length(account) > SyncService::kMaxAccountChars) {
        return "account must be at most " + std::to_string(SyncService::kMaxAccountChars) +
               " characters";
    }
    return std::nullopt;
}

std::optional<std::string> check_proof_format(std::string_view proof, std::string_view field) {
    // 43 characters is what 32 bytes take in unpadded base64url (256 bits at 6 per character,
    // rounded up). The proof is never decoded: its text is what gets hashed.
    bool ok = proof.size() == SyncService::kProofChars && codec::is_base64url(proof);
    if (ok) return std::nullopt;
    return std::string(field) + " must be " + std::to_string(SyncService::kProofChars) +
           " base64url characters";
}

SyncService::SyncService(Store& store, TokenSigner& tokens, LoginThrottle& throttle,
                         RegistrationGate& registrations, Clock clock)
    : store_(store),
      tokens_(tokens),
      throttle_(throttle),
      registrations_(registrations),
      clock_(std::move(clock)) {
    // Its own secret, kept with the data: every process sharing the database makes up the
    // same stand-ins, and rotating the token key leaves them as they were.
    std::string candidate = codec::hex_encode(crypto::random_bytes(kStandInSecretBytes));
    // The candidate matters only when no secret is stored yet; the value that comes back is the
    // one to use, since another process may have stored its own first.
    auto stored = codec::hex_decode(
        guarded([&] { return store_.server_secret(kStandInSecretName, candidate); }));
    // Failing to start is deliberate: a fresh key would change the settings given out for every
    // name without a vault, and a change would show which names those are.
    if (!stored || stored->size() < kStandInSecretBytes)
        throw StorageUnavailable("the stored kdf stand-in secret is damaged");
    stand_in_key_ = std::move(*stored);
}

std::variant<RegistrationGate::Place, Refusal> SyncService::admit_registration(
    std::string_view address) {
    // reserve() has already taken the place when it lets the address through; the Place built
    // below carries the duty to hand it back.
    if (auto refusal = gate_refusal(registrations_.reserve(address))) return *refusal;
    return RegistrationGate::Place(registrations_, std::string(address));
}

// Looks at the address alone, as the account name is not known before the body is read; login()
// asks again with both.
std::optional<Refusal> SyncService::admit_login(std::string_view address) {
    if (int64_t wait = throttle_.address_wait_ms(address); wait > 0) return login_throttled(wait);
    return std::nullopt;
}

std::optional<Refusal> SyncService::admit_token(std::string_view token) {
    // Signature and expiry only, without the store: a token retired by a proof change still passes
    // here and is refused later by authenticate().
    if (!tokens_.verify(token)) return bad_token();
    return std::nullopt;
}

TokenResult SyncService::register_account(std::string_view account, std::string_view proof,
                                          const CheckedVault& vault,
                                          RegistrationGate::Place place) {
    // An invalid request hands its place back (when `place` goes).
    if (auto e = check_account_name(account)) return invalid(*e);
    if (auto e = check_proof_format(proof)) return invalid(*e);
    if (auto e = accept_vault(vault, account)) return invalid(*e);

    HashedProof hashed = hash_new_proof(proof);
    NewAccount row{std::string(account),    hashed.salt_hex,        hashed.hash_hex,
                   std::string(vault.text), std::string(vault.kdf), clock_()};
    // Nothing looks the name up beforehand: an empty id is how the store reports a taken one. If
    // the call throws, keep() is not reached and the place goes back as well.
    std::optional<int64_t> id = guarded([&] { return store_.create_account(row); });
    // A taken name keeps its place: asking for names must use up the limit like creating them.
    place.keep();
    if (!id) return refuse(Refusal::Exists, kAccountExists);
    // The token works only if a new row starts at proof generation 0, because authenticate()
    // compares the two.
    return Token{tokens_.issue(*id, 0)};
}

TokenResult SyncService::login(std::string_view account, std::string_view proof,
                               std::string_view address) {
    if (auto e = check_account_name(account)) return invalid(*e);
    if (auto e = check_proof_format(proof)) return invalid(*e);
    // Malformed requests have returned by now and never reach the throttle. Once begin() lets an
    // attempt through, it must be closed by finish() or abandon().
    if (int64_t wait = throttle_.begin(account, address); wait > 0) return login_throttled(wait);
    // In flight from here until finish().
    std::optional<AccountRecord> found;
    try {
        found = guarded([&] { return store_.find_account(account); });
    } catch (...) {
        // A store failure says nothing about the proof, so the attempt is closed without a
        // verdict.
        throttle_.abandon(account, address);
        throw;
    }
    bool ok;
    if (found) {
        ok = proof_matches(*found, proof);
    } else {
        // Spend the same work as a real comparison so timing does not tell names apart.
        AccountRecord dummy{0, {}, std::string(32, '0'), std::string(64, '0'), 0};
        // The dummy's 32 and 64 hex digits have the lengths hash_new_proof() produces, so both
        // decode and the keyed hash really runs. The result is dropped: an unknown name is refused
        // whatever it is.
        proof_matches(dummy, proof);
        ok = false;
    }
    throttle_.finish(account, address, ok);
    if (!ok) return refuse(Refusal::Unauthorized, kLoginRefused);
    // The generation comes from the same row as the proof just checked. If the proof is replaced
    // meanwhile, this token carries the old generation and is refused on use.
    return Token{tokens_.issue(found->id, found->proof_generation)};
}

// Written member by member in the order and form the interface writes a new vault's.
std::string SyncService::stand_in_kdf(std::string_view account) const {
    // Keyed by the stored secret, the salt is the same each time for a name, yet cannot be worked
    // out from the name alone. The prefix sets this use of the key apart from any other.
    std::string salt = crypto::hmac_sha256(stand_in_key_, "kdf salt\n" + std::string(account))
                           .substr(0, kNewVaultSaltBytes);
    return "{\"alg\":\"" + std::string(vault_format::kKdfAlgorithm) +
           "\",\"t\":" + std::to_string(kNewVaultPasses) +
           ",\"m\":" + std::to_string(kNewVaultMemoryKib) +
           ",\"p\":" + std::to_string(kNewVaultLanes) + ",\"salt\":\"" +
           codec::base64url_encode(salt) + "\"}";
}

KdfResult SyncService::lookup_kdf(std::string_view account) {
    if (auto e = check_account_name(account)) return invalid(*e);
    // Both answers cost one lookup and one keyed hash, so timing does not tell them apart.
    auto stored = guarded([&] { return store_.find_kdf(account); });
    // Made even when real settings were found, and then dropped; building it only for missing
    // names would bring the timing difference back.
    std::string stand_in = stand_in_kdf(account);
    return KdfSettings{stored ? std::move(*stored) : std::move(stand_in)};
}

std::optional<AccountRecord> SyncService::authenticate(std::string_view token) {
    auto claims = tokens_.verify(token);
    if (!claims) return std::nullopt;
    auto account = guarded([&] { return store_.find_account(claims->account_id); });
    // A token issued at generation 3 stops working once the row holds 4, however long it has left
    // to run. This check is why every token call reads the account first.
    if (!account || account->proof_generation != claims->proof_generation) return std::nullopt;
    return account;
}

PullResult SyncService::pull(std::string_view token) {
    auto account = authenticate(token);
    if (!account) return bad_token();
    auto stored = guarded([&] { return store_.load_vault(account->id); });
    // An account without a vault to load is answered as if the account were gone.
    if (!stored) return bad_token();
    return to_state(std::move(*stored));
}

PushResult SyncService::push(std::string_view token, const CheckedVault& vault,
                             int64_t base_version) {
    auto account = authenticate(token);
    if (!account) return bad_token();
    // The name comes from the token's own row, not from the request, so a vault made for another
    // account is not accepted here.
    if (auto e = accept_vault(vault, account->name)) return invalid(*e);
    PushOutcome outcome = guarded([&] {
        return store_.push_vault(account->id, base_version, vault.text, std::string(vault.kdf),
                                 clock_());
    });
    if (!outcome.accepted) return Conflict{to_state(std::move(outcome.current))};
    // Must follow the accepted write: a pull woken earlier could read the old version and miss the
    // news.
    feed_.changed(account->id);
    return Stored{outcome.current.version, outcome.current.updated_at};
}

ChangesResult SyncService::pull_changes(std::string_view token, int64_t since) {
    auto account = authenticate(token);
    if (!account) return bad_token();
    auto changes = guarded([&] { return store_.load_changes(account->id, since); });
    if (!changes) return bad_token();
    return to_changes_state(std::move(*changes));
}

std::variant<std::optional<ChangeFeed::Watch>, Refusal> SyncService::watch_changes(
    std::string_view token, ChangeFeed::Listener listener) {
    auto account = authenticate(token);
    if (!account) return bad_token();
    // Take the watch before reading the changes: one that lands between a read and a later watch
    // would call no listener.
    return feed_.watch(account->id, std::move(listener), kMaxWatchesPerAccount);
}

PushChangesResult SyncService::push_changes(std::string_view token, const CheckedVault& changes,
                                            int64_t base_version) {
    auto account = authenticate(token);
    if (!account) return bad_token();
    if (auto e = accept_vault(changes, account->name)) return invalid(*e);
    PushOutcome outcome = guarded([&] {
        return store_.push_changes(account->id, base_version, changes.text,
                                   std::string(changes.kdf), clock_());
    });
    if (outcome.accepted) {
        feed_.changed(account->id);
        return Stored{outcome.current.version, outcome.current.updated_at};
    }
    // What changed since the push's base: the device merges it and pushes again.
    auto current = guarded([&] { return store_.load_changes(account->id, base_version); });
    if (!current) return bad_token();
    return ChangesConflict{to_changes_state(std::move(*current))};
}

ProofChangeResult SyncService::change_proof(std::string_view token, std::string_view current_proof,
                                            std::string_view new_proof, const CheckedVault& vault,
                                            int64_t base_version) {
    auto account = authenticate(token);
    if (!account) return bad_token();
    if (auto e = check_proof_format(current_proof)) return invalid(*e);
    if (auto e = check_proof_format(new_proof, "newAuthProof")) return invalid(*e);
    // The token alone is not enough to take the account over: the holder must know the proof.
    if (!proof_matches(*account, current_proof))
        return refuse(Refusal::Unauthorized, kLoginRefused);
    if (auto e = accept_vault(vault, account->name)) return invalid(*e);

    HashedProof hashed = hash_new_proof(new_proof);
    // The store gets both the generation and the base version, so neither another proof change nor
    // another push since the reads above can be overwritten.
    ProofChangeOutcome outcome = guarded([&] {
        return store_.change_proof(account->id, account->proof_generation, base_version,
                                   hashed.salt_hex, hashed.hash_hex, std::string(vault.text),
                                   std::string(vault.kdf), clock_());
    });
    switch (outcome.result) {
        case ProofChange::Changed:
            feed_.changed(account->id);
            // The store must have raised the generation by one for this token to work: at
            // generation 2 the caller's old token stops matching and the new one carries 3.
            return ProofChanged{tokens_.issue(account->id, account->proof_generation + 1),
                                outcome.current.version};
        case ProofChange::Conflict:
            return Conflict{to_state(std::move(outcome.current))};
        // Another proof change came first and retired the caller's token, hence the bad-token
        // answer below.
        case ProofChange::Superseded:
            break;
    }
    return bad_token();
}

void SyncService::check_health() {
    guarded([&] { store_.ping(); });
}

}  // namespace ferrolith
