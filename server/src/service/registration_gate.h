// Who may create accounts: registration can be closed outright, and each client address
// (see address_key) may create at most `per_hour` accounts in any hour, so that no single
// client can fill the disk. A place is taken from the request's head, before its body is
// read, and handed back when the registration fails, so parallel requests count like
// sequential ones and a head waiting for its body already counts.
// Counts live in the memory of one process.
#pragma once

#include "common/clock.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace ferrolith {

class RegistrationGate {
public:
    struct Decision {
        bool allowed = false;
        bool closed = false;  // registration is off on this server
        int64_t wait_ms = 0;  // when refused for the limit: until a place frees up
    };

    // A place taken for one registration: handed back when dropped, unless kept (the
    // account was created, or its name was taken).
    class Place {
    public:
        Place(RegistrationGate& gate, std::string address)
            : gate_(&gate), address_(std::move(address)) {}
        Place(Place&& other) noexcept
            : gate_(std::exchange(other.gate_, nullptr)), address_(std::move(other.address_)) {}
        Place& operator=(Place&&) = delete;
        ~Place() {
            if (gate_) gate_->release(address_);
        }
        void keep() { gate_ = nullptr; }

    private:
        RegistrationGate* gate_;
        std::string address_;
    };

    RegistrationGate(bool open, std::size_t per_hour, Clock clock,
                     std::size_t max_addresses = 100000);

    // Takes a place for `address` when one is free.
    Decision reserve(std::string_view address);
    // Gives back the place of a registration that did not create an account.
    void release(std::string_view address);

    static constexpr int64_t kWindowMs = 3600'000;

private:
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
