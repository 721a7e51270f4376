// Who may create accounts: registration can be closed outright, and each client address
// (see address_key) may create at most `per_hour` accounts in any hour, so that no single
// client can fill the disk. A place is reserved before the account is written and handed
// back when the registration fails, so parallel requests count like sequential ones.
// Counts live in the memory of one process.
#pragma once

#include "common/clock.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ferrolith {

class RegistrationGate {
public:
    struct Decision {
        bool allowed = false;
        bool closed = false;  // registration is off on this server
        int64_t wait_ms = 0;  // when refused for the limit: until a place frees up
    };

    RegistrationGate(bool open, std::size_t per_hour, Clock clock,
                     std::size_t max_addresses = 100000);

    // Takes a place for `address` when one is free.
    Decision reserve(std::string_view address);
    // What reserve() would decide now, taking nothing: lets a request be refused before
    // its body is read.
    Decision peek(std::string_view address);
    // Gives back the place of a registration that did not create an account.
    void release(std::string_view address);

    static constexpr int64_t kWindowMs = 3600'000;

private:
    Decision decide(std::string_view address, bool take);
    void forget_old(int64_t now);

    bool open_;
    std::size_t per_hour_;
    Clock clock_;
    std::size_t max_addresses_;
    std::mutex mutex_;
    // Times of the places taken in the last hour, oldest first, per address key.
    std::unordered_map<std::string, std::deque<int64_t>> taken_;
};

}  // namespace ferrolith
