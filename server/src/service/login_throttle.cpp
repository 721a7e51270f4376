#include "service/login_throttle.h"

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
  int64_t now = clock_();
  int64_t until = 0;
  Counter* pair = live(pairs_, pair_key(account, address), now);
  if (pair) until = std::max(until, pair->locked_until);
  if (Counter* a = live(addresses_, std::string(address), now)) until = std::max(until, a->locked_until);
  // The account-wide lock binds only addresses that have failed on this account themselves
  // within the last minute: an owner who mistyped is free of it a minute later, however
  // long someone else keeps failing.
  if (pair && now - pair->last_failure < kAccountBindMs) {
    if (Counter* acc = live(accounts_, std::string(account), now)) until = std::max(until, acc->locked_until);
  }
  return until > now ? until - now : 0;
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
  if (over >= 0) {
    int64_t lock = over > 20 ? rule.max_lock_ms : std::min<int64_t>(1000LL << over, rule.max_lock_ms);
    c->locked_until = now + lock;
  }
}

void LoginThrottle::record_failure(std::string_view account, std::string_view address) {
  std::lock_guard lock(mutex_);
  int64_t now = clock_();
  fail(pairs_, pair_key(account, address), kPairRule, now);
  fail(addresses_, std::string(address), kAddressRule, now);
  fail(accounts_, std::string(account), kAccountRule, now);
}

void LoginThrottle::record_success(std::string_view account, std::string_view address) {
  std::lock_guard lock(mutex_);
  pairs_.erase(pair_key(account, address));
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
