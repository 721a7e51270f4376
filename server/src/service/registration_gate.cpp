/*
 * Limits registrations per address key over a sliding hour: reserve records the current time, and
 * release takes one back. Both work on the same table under one mutex.
 */
#include "service/registration_gate.h"

#include "common/address_key.h"

namespace ferrolith {

RegistrationGate::RegistrationGate(bool open, std::size_t per_hour, Clock clock,
                                   std::size_t max_addresses)
    : open_(open), per_hour_(per_hour), clock_(std::move(clock)), max_addresses_(max_addresses) {}

RegistrationGate::Decision RegistrationGate::reserve(std::string_view address) {
    Decision d;
    if (!open_) {
        d.closed = true;
        return d;
    }
    std::lock_guard lock(mutex_);
    int64_t now = clock_();
    std::string key = address_key(address);
    auto it = taken_.find(key);
    if (it == taken_.end()) {
        // Only an address without an entry meets the table limit, so the sweep over all entries
        // runs only then.
        if (taken_.size() >= max_addresses_) forget_old(now);
        // Still full of live entries: refuse rather than grow without bound.
        if (taken_.size() >= max_addresses_) {
            d.wait_ms = 60'000;
            return d;
        }
        it = taken_.emplace(key, std::deque<int64_t>{}).first;
    }
    auto& times = it->second;
    while (!times.empty() && now - times.front() >= kWindowMs) times.pop_front();
    if (times.size() >= per_hour_) {
        // The oldest place must leave the window first: taken at 1,000,000 and asked at 2,000,000,
        // the wait is 2,600,000 ms. With a limit of zero there is no oldest, so a whole window is
        // given.
        d.wait_ms = times.empty() ? kWindowMs : times.front() + kWindowMs - now;
        return d;
    }
    times.push_back(now);
    d.allowed = true;
    return d;
}

void RegistrationGate::release(std::string_view address) {
    if (!open_) return;
    std::lock_guard lock(mutex_);
    auto it = taken_.find(address_key(address));
    // The newest time goes, whichever request added it; an emptied entry stays for forget_old to
    // erase.
    if (it != taken_.end() && !it->second.empty()) it->second.pop_back();
}

void RegistrationGate::forget_old(int64_t now) {
    for (auto it = taken_.begin(); it != taken_.end();) {
        auto& times = it->second;
        while (!times.empty() && now - times.front() >= kWindowMs) times.pop_front();
        if (times.empty())
            it = taken_.erase(it);
        else
            ++it;
    }
}

}  // namespace ferrolith
