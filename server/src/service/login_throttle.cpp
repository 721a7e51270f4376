/*
 * Counts failed logins per pair, address and account, and turns the counts into lock times.
 * begin() either returns a wait or marks the attempt as pending on the pair and address counters;
 * finish() or abandon() takes that mark away and wakes attempts blocked in begin(). Every attempt
 * that begin() lets through therefore needs exactly one of the two calls. The three tables and the
 * waiting are guarded by one mutex, which the private helpers expect their caller to hold.
 */
#include "service/login_throttle.h"

#include "common/address_key.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace ferrolith {

namespace {
std::string pair_key(std::string_view account, std::string_view address) {
    // The zero byte keeps the two parts apart, so "a" with "bc" and "ab" with "c" get different
    // keys.
    std::string k(account);
    k += '\0';
    k += address;
    return k;
}
}  // namespace

LoginThrottle::LoginThrottle(Clock clock, std::size_t max_entries)
    : clock_(std::move(clock)), max_entries_(max_entries) {}

// Looks a counter up and drops it on the way if its failures are forgotten, so callers need no
// expiry test of their own. The pointer stays good until that entry is erased; inserting other
// keys does not move it.
LoginThrottle::Counter* LoginThrottle::live(Table& table, const std::string& key, int64_t now) {
    auto it = table.find(key);
    if (it == table.end()) return nullptr;
    // An entry with attempts in flight is kept whatever its age: a new one has last_failure 0,
    // which would look long expired.
    if (it->second.pending == 0 && now - it->second.last_failure >= kForgetAfterMs) {
        table.erase(it);
        return nullptr;
    }
    return &it->second;
}

int64_t LoginThrottle::wait_ms(std::string_view account, std::string_view address) {
    std::lock_guard lock(mutex_);
    return wait_locked(std::string(account), address_key(address), clock_());
}

int64_t LoginThrottle::address_wait_ms(std::string_view address) {
    std::lock_guard lock(mutex_);
    int64_t now = clock_();
    Counter* a = live(addresses_, address_key(address), now);
    return a && a->locked_until > now ? a->locked_until - now : 0;
}

// The longest of the locks that apply decides. The lookups in the other tables cannot invalidate
// `pair`, since each table only erases its own entries.
int64_t LoginThrottle::wait_locked(const std::string& account, const std::string& address,
                                   int64_t now) {
    int64_t until = 0;
    Counter* pair = live(pairs_, pair_key(account, address), now);
    if (pair) until = std::max(until, pair->locked_until);
    if (Counter* a = live(addresses_, address, now)) until = std::max(until, a->locked_until);
    // The account-wide lock binds only addresses that have failed on this account themselves
    // within the last minute: an owner who mistyped is free of it a minute later, however
    // long someone else keeps failing.
    if (pair && pair->failures > 0 && now - pair->last_failure < kAccountBindMs) {
        if (Counter* acc = live(accounts_, account, now))
            until = std::max(until, acc->locked_until);
    }
    return until > now ? until - now : 0;
}

bool LoginThrottle::crowded(Table& table, const std::string& key, const Rule& rule, int64_t now) {
    Counter* c = live(table, key, now);
    // With nothing in flight there is nobody to wait for, so a lone attempt goes ahead even past
    // the free failures once its lock has run out.
    if (!c || c->pending == 0) return false;
    // Past the free failures every failure locks: then one attempt at a time.
    return c->failures + c->pending >= rule.free_failures;
}

// Raising creates the entry when needed. Lowering tolerates a missing entry and removes one left
// with neither failures nor attempts in flight, so correct logins leave nothing behind.
void LoginThrottle::adjust_pending(Table& table, const std::string& key, int delta) {
    if (delta > 0) {
        table[key].pending += delta;
        return;
    }
    auto it = table.find(key);
    if (it == table.end()) return;
    it->second.pending += delta;
    if (it->second.pending <= 0 && it->second.failures == 0) table.erase(it);
}

int64_t LoginThrottle::begin(std::string_view account_view, std::string_view address_view) {
    std::string account(account_view), address = address_key(address_view);
    std::string pair = pair_key(account, address);
    std::unique_lock lock(mutex_);
    // The deadline uses the steady clock rather than clock_, because the condition variable waits
    // in real time.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMaxInFlightWaitMs);
    for (;;) {
        int64_t now = clock_();
        // Time and locks are read afresh on each round, since the attempt waited for may have
        // ended in a failure that locked. With 2 failures and 2 in flight on a pair, 4 is below 5
        // and the attempt goes ahead; the next one finds 5 and waits.
        if (int64_t wait = wait_locked(account, address, now); wait > 0) return wait;
        if (!crowded(pairs_, pair, kPairRule, now) &&
            !crowded(addresses_, address, kAddressRule, now))
            break;
        // Waiting releases the mutex, which finish() needs to get in. On a timeout nothing has
        // been marked as pending, so the caller gets a wait and must not call finish().
        if (ended_.wait_until(lock, give_up) == std::cv_status::timeout) return 1000;
    }
    // Done under the same lock as the checks above, so two parallel attempts cannot both take the
    // last free place.
    adjust_pending(pairs_, pair, 1);
    adjust_pending(addresses_, address, 1);
    return 0;
}

void LoginThrottle::finish(std::string_view account_view, std::string_view address_view,
                           bool succeeded) {
    std::string account(account_view), address = address_key(address_view);
    std::string pair = pair_key(account, address);
    {
        std::lock_guard lock(mutex_);
        int64_t now = clock_();
        // Takes this attempt out first, so that the pending == 0 test below sees only the others.
        // The entry may be gone afterwards.
        adjust_pending(pairs_, pair, -1);
        adjust_pending(addresses_, address, -1);
        if (succeeded) {
            auto it = pairs_.find(pair);
            if (it != pairs_.end() && it->second.pending == 0) {
                pairs_.erase(it);
            } else if (it != pairs_.end()) {
                // Other attempts still need this entry to count themselves out, so it is reset
                // instead of erased.
                it->second.failures = 0;
                it->second.locked_until = 0;
            }
        } else {
            fail(pairs_, pair, kPairRule, now);
            fail(addresses_, address, kAddressRule, now);
            fail(accounts_, account, kAccountRule, now);
        }
    }
    // All waiters share one condition variable whatever their key, so waking just one could pick
    // an attempt this change does not help.
    ended_.notify_all();
}

void LoginThrottle::fail(Table& table, const std::string& key, const Rule& rule, int64_t now) {
    Counter* c = live(table, key, now);
    if (!c) {
        if (table.size() >= max_entries_) trim(table, now);
        c = &table[key];
    }
    c->failures += 1;
    c->last_failure = now;
    // The failure that uses up the free ones locks for 1 s, each further one doubles it.
    int over = c->failures - rule.free_failures;
    // For a pair the 5th failure gives over = 0 and 1 s, the 8th gives 3 and 8 s, and the 11th
    // would give 64 s but is cut to 60 s. Beyond 20 the shift is skipped, which keeps it from
    // overflowing.
    if (over >= 0) {
        int64_t lock =
            over > 20 ? rule.max_lock_ms : std::min<int64_t>(1000LL << over, rule.max_lock_ms);
        c->locked_until = now + lock;
    }
}

// Leaves failures and locks as they were, but still wakes waiters, because one fewer attempt in
// flight may let them pass.
void LoginThrottle::abandon(std::string_view account, std::string_view address_view) {
    std::string address = address_key(address_view);
    {
        std::lock_guard lock(mutex_);
        adjust_pending(pairs_, pair_key(account, address), -1);
        adjust_pending(addresses_, address, -1);
    }
    ended_.notify_all();
}

void LoginThrottle::record_failure(std::string_view account, std::string_view address_view) {
    std::lock_guard lock(mutex_);
    int64_t now = clock_();
    std::string address = address_key(address_view);
    fail(pairs_, pair_key(account, address), kPairRule, now);
    fail(addresses_, address, kAddressRule, now);
    fail(accounts_, std::string(account), kAccountRule, now);
}

void LoginThrottle::record_success(std::string_view account, std::string_view address) {
    std::lock_guard lock(mutex_);
    pairs_.erase(pair_key(account, address_key(address)));
}

std::size_t LoginThrottle::entries() {
    // Forgotten counters are included until a lookup or trim() drops them.
    std::lock_guard lock(mutex_);
    return pairs_.size() + addresses_.size() + accounts_.size();
}

// Keeps memory bounded under a flood of distinct names: drop what is forgotten anyway,
// then, if still full, the half whose last failure is oldest.
void LoginThrottle::trim(Table& table, int64_t now) {
    for (auto it = table.begin(); it != table.end();) {
        if (it->second.pending == 0 && now - it->second.last_failure >= kForgetAfterMs)
            it = table.erase(it);
        else
            ++it;
    }
    if (table.size() < max_entries_) return;
    std::vector<int64_t> times;
    times.reserve(table.size());
    for (auto& [k, c] : table) times.push_back(c.last_failure);
    // The middle time becomes the cutoff, and entries equal to it go as well: of 10, 20, 30 and 40
    // the cutoff is 30 and three are dropped.
    auto mid = times.begin() + times.size() / 2;
    std::nth_element(times.begin(), mid, times.end());
    int64_t cutoff = *mid;
    for (auto it = table.begin(); it != table.end();) {
        // Entries with attempts in flight stay, so their pending count is still there when they
        // end.
        if (it->second.pending == 0 && it->second.last_failure <= cutoff)
            it = table.erase(it);
        else
            ++it;
    }
}

}  // namespace ferrolith
