// Slows repeated failed logins. Three counters see every failure:
//
//   per (account, address)  the 5th failure locks for 1 s, each further one doubles it, at most 60
//   s per address             the 20th failure locks for 1 s, each further one doubles it, at most
//   60 s per account             the 10th failure locks for 1 s, each further one doubles it, at
//   most 5 s
//
// The first two only ever hold back the address that failed. The account-wide counter
// catches guessing spread over many addresses, but it only applies to addresses that have
// themselves failed on that account within the last minute, and each of its locks lasts at
// most 5 s: a correct login from a clean address is never held back by someone else's
// failures, and one from an address that also failed is free of the account-wide lock one
// minute after its own last failure, however long an attack on the account goes on. A locked
// attempt is refused before its proof is looked at and does not count as a failure.
//
// Attempts being checked count too: while the failures so far plus the attempts in flight
// could use up the free failures of the (account, address) or the address counter, a
// further attempt waits (briefly: a check takes one database lookup) for them to end, and
// goes ahead only if they did not lock. Guesses sent in parallel are thereby counted and
// locked exactly like guesses sent one after another, while correct logins sent in
// parallel all get in. Addresses are counted by address_key: an IPv6 client by its /64. A counter
// forgets its failures 15 minutes after the last one; a successful login clears the (account,
// address) counter only, so logging into one's own account does not buy more guesses elsewhere.
// Counters live in the memory of one process; each process of a deployment counts alone.
#pragma once

#include "common/clock.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ferrolith {

class LoginThrottle {
public:
    struct Rule {
        int free_failures;
        int64_t max_lock_ms;
    };

    explicit LoginThrottle(Clock clock, std::size_t max_entries = 100000);

    // Milliseconds this attempt must wait before it may be checked; 0 when it may go ahead,
    // in which case it is in flight until finish(). May block while earlier attempts of the
    // same address are being checked.
    int64_t begin(std::string_view account, std::string_view address);
    // Ends an attempt that begin() let go ahead: a failure is counted, a success clears the
    // (account, address) counter.
    void finish(std::string_view account, std::string_view address, bool succeeded);
    // Ends an attempt whose proof could not be checked (the database failed): counts nothing.
    void abandon(std::string_view account, std::string_view address);

    // The address counter's lock alone: known before the attempt's body is read.
    int64_t address_wait_ms(std::string_view address);
    // Milliseconds this attempt must wait before it may be checked; 0 when it may go ahead.
    int64_t wait_ms(std::string_view account, std::string_view address);
    void record_failure(std::string_view account, std::string_view address);
    void record_success(std::string_view account, std::string_view address);
    // Counters held, over all three tables.
    std::size_t entries();

    static constexpr Rule kPairRule{5, 60'000};
    static constexpr Rule kAddressRule{20, 60'000};
    static constexpr Rule kAccountRule{10, 5'000};
    static constexpr int64_t kForgetAfterMs = 15 * 60'000;
    static constexpr int64_t kAccountBindMs = 60'000;

private:
    struct Counter {
        int failures = 0;
        int pending = 0;  // attempts being checked
        int64_t locked_until = 0;
        int64_t last_failure = 0;
    };
    using Table = std::unordered_map<std::string, Counter>;

    Counter* live(Table& table, const std::string& key, int64_t now);
    int64_t wait_locked(const std::string& account, const std::string& address, int64_t now);
    // True while the attempts in flight on this counter could still use up its free failures.
    bool crowded(Table& table, const std::string& key, const Rule& rule, int64_t now);
    void adjust_pending(Table& table, const std::string& key, int delta);
    static constexpr int64_t kMaxInFlightWaitMs = 5'000;
    void fail(Table& table, const std::string& key, const Rule& rule, int64_t now);
    void trim(Table& table, int64_t now);

    Clock clock_;
    std::size_t max_entries_;
    std::mutex mutex_;
    std::condition_variable ended_;
    Table pairs_, addresses_, accounts_;
};

}  // namespace ferrolith
