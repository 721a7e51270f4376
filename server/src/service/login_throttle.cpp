#include "service/login_throttle.h"

#include "service/address_key.h"

#include <algorithm>
#include <vector>

namespace ferrolith {

namespace {
std::string pair_key(std::string_view account, std::string_view address) {
  std::string k(account);
  k += '\0';
  k += address;
  return k;
}
}  // namespace

LoginThrottle::LoginThrottle(Clock clock, std::size_t max_entries)
    : clock_(std::move(clock)), max_entries_(max_entries) {}

LoginThrottle::Counter* LoginThrottle::live(Table& table, const std::string& key, int64_t now) {
  auto it = table.find(key);
  if (it == table.end()) return nullptr;
  if (now - it->second.last_failure >= kForgetAfterMs) {
    table.erase(it);
    return nullptr;
  }
  return &it->second;
}

int64_t LoginThrottle::wait_ms(std::string_view account, std::string_view address) {
  std::lock_guard lock(mutex_);
  return wait_locked(std::string(account), address_key(address), clock_());
}

int64_t LoginThrottle::wait_locked(const std::string& account, const std::string& address, int64_t now) {
  int64_t until = 0;
  Counter* pair = live(pairs_, pair_key(account, address), now);
  if (pair) until = std::max(until, pair->locked_until);
  if (Counter* a = live(addresses_, address, now)) until = std::max(until, a->locked_until);
  // The account-wide lock binds only addresses that have failed on this account themselves
  // within the last minute: an owner who mistyped is free of it a minute later, however
  // long someone else keeps failing.
  if (pair && now - pair->last_failure < kAccountBindMs) {
    if (Counter* acc = live(accounts_, account, now)) until = std::max(until, acc->locked_until);
  }
  return until > now ? until - now : 0;
}

LoginThrottle::Attempt LoginThrottle::begin(std::string_view account_view, std::string_view address_view) {
  std::lock_guard lock(mutex_);
  int64_t now = clock_();
  std::string account(account_view), address = address_key(address_view);
  Attempt a;
  a.wait_ms = wait_locked(account, address, now);
  if (a.wait_ms > 0) return a;
  Counter* by_address = live(addresses_, address, now);
  Counter* by_account = live(accounts_, account, now);
  a.address_lock_before = by_address ? by_address->locked_until : 0;
  a.account_lock_before = by_account ? by_account->locked_until : 0;
  fail(pairs_, pair_key(account, address), kPairRule, now);
  a.address_lock_set = fail(addresses_, address, kAddressRule, now);
  a.account_lock_set = fail(accounts_, account, kAccountRule, now);
  return a;
}

void LoginThrottle::succeeded(std::string_view account_view, std::string_view address_view, const Attempt& a) {
  std::lock_guard lock(mutex_);
  std::string account(account_view), address = address_key(address_view);
  pairs_.erase(pair_key(account, address));
  auto undo = [](Table& table, const std::string& key, int64_t before, int64_t set) {
    auto it = table.find(key);
    if (it == table.end()) return;
    Counter& c = it->second;
    if (c.failures > 0) c.failures -= 1;
    if (c.locked_until == set) c.locked_until = before;
    if (c.failures == 0) table.erase(it);
  };
  undo(addresses_, address, a.address_lock_before, a.address_lock_set);
  undo(accounts_, account, a.account_lock_before, a.account_lock_set);
}

int64_t LoginThrottle::fail(Table& table, const std::string& key, const Rule& rule, int64_t now) {
  Counter* c = live(table, key, now);
  if (!c) {
    if (table.size() >= max_entries_) trim(table, now);
    c = &table[key];
  }
  c->failures += 1;
  c->last_failure = now;
  // The failure that uses up the free ones locks for 1 s, each further one doubles it.
  int over = c->failures - rule.free_failures;
  if (over >= 0) {
    int64_t lock = over > 20 ? rule.max_lock_ms : std::min<int64_t>(1000LL << over, rule.max_lock_ms);
    c->locked_until = now + lock;
  }
  return c->locked_until;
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
  std::lock_guard lock(mutex_);
  return pairs_.size() + addresses_.size() + accounts_.size();
}

// Keeps memory bounded under a flood of distinct names: drop what is forgotten anyway,
// then, if still full, the half whose last failure is oldest.
void LoginThrottle::trim(Table& table, int64_t now) {
  for (auto it = table.begin(); it != table.end();) {
    if (now - it->second.last_failure >= kForgetAfterMs) it = table.erase(it);
    else ++it;
  }
  if (table.size() < max_entries_) return;
  std::vector<int64_t> times;
  times.reserve(table.size());
  for (auto& [k, c] : table) times.push_back(c.last_failure);
  auto mid = times.begin() + times.size() / 2;
  std::nth_element(times.begin(), mid, times.end());
  int64_t cutoff = *mid;
  for (auto it = table.begin(); it != table.end();) {
    if (it->second.last_failure <= cutoff) it = table.erase(it);
    else ++it;
  }
}

}  // namespace ferrolith
