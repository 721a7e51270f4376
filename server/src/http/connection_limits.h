// Caps on open connections, in total and per client address (an IPv6 client by its /64),
// so that no one client can hold every socket the process may open.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace ferrolith::http {

class ConnectionLimits {
public:
    // Held for the life of one connection; gives its place back when it goes.
    class Slot {
    public:
        Slot(std::shared_ptr<ConnectionLimits> owner, std::string key)
            : owner_(std::move(owner)), key_(std::move(key)) {}
        Slot(Slot&&) = default;
        Slot& operator=(Slot&&) = default;
        ~Slot() {
            if (owner_) owner_->release(key_);
        }

    private:
        std::shared_ptr<ConnectionLimits> owner_;
        std::string key_;
    };

    ConnectionLimits(std::size_t total, std::size_t per_address);

    // A place for a connection from `address`, or nullopt when a cap is reached.
    static std::optional<Slot> acquire(const std::shared_ptr<ConnectionLimits>& self,
                                       const std::string& address);
    std::size_t open() const;

private:
    void release(const std::string& key);

    std::size_t total_, per_address_;
    mutable std::mutex mutex_;
    std::size_t open_ = 0;
    std::unordered_map<std::string, std::size_t> by_address_;
};

}  // namespace ferrolith::http
