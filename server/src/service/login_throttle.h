// Slows repeated failed logins. Three counters see every failure:
//
//   per (account, address)  the 5th failure locks for 1 s, each further one doubles it, at most 60 s
//   per address             the 20th failure locks for 1 s, each further one doubles it, at most 60 s
//   per account             the 10th failure locks for 1 s, each further one doubles it, at most 5 s
//
// The first two only ever hold back the address that failed. The account-wide counter
// catches guessing spread over many addresses, but it only applies to addresses that have
// themselves failed on that account within the last minute, and each of its locks lasts at
// most 5 s: a correct login from a clean address is never held back by someone else's
// failures, and one from an address that also failed is free of the account-wide lock one
// minute after its own last failure, however long an attack on the account goes on. A locked
// attempt is refused before its proof is looked at and does not count as a failure.
//
// An attempt that may go ahead is counted as a failure at once, under the same lock that
// checked it (begin); a correct proof then takes the count back (succeeded). Guesses sent
// in parallel are therefore counted and locked exactly like guesses sent one after another.
// Addresses are counted by address_key: an IPv6 client by its /64. A counter forgets its
// failures 15 minutes after the last one; a successful login clears the (account, address)
// counter only, so logging into one's own account does not buy more guesses elsewhere.
// Counters live in the memory of one process; each process of a deployment counts alone.
#pragma once

#include "service/clock.h"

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

  // What begin() did, so that succeeded() can take it back.
  struct Attempt {
    int64_t wait_ms = 0;  // > 0: refused, nothing counted; wait this long
    int64_t address_lock_before = 0, address_lock_set = 0;
    int64_t account_lock_before = 0, account_lock_set = 0;
  };

  // Refuses a locked attempt, or counts it as a failure and lets it go ahead.
  Attempt begin(std::string_view account, std::string_view address);
  // The attempt's proof was right: clears the (account, address) counter and takes back
  // what begin() added to the other two, unless a later failure has moved their locks.
  void succeeded(std::string_view account, std::string_view address, const Attempt& attempt);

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
    int64_t locked_until = 0;
    int64_t last_failure = 0;
  };
  using Table = std::unordered_map<std::string, Counter>;

  Counter* live(Table& table, const std::string& key, int64_t now);
  int64_t wait_locked(const std::string& account, const std::string& address, int64_t now);
  // Counts one failure; returns the counter's lock time afterwards.
  int64_t fail(Table& table, const std::string& key, const Rule& rule, int64_t now);
  void trim(Table& table, int64_t now);

  Clock clock_;
  std::size_t max_entries_;
  std::mutex mutex_;
  Table pairs_, addresses_, accounts_;
};

}  // namespace ferrolith
