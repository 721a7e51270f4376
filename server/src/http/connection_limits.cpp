/*
 * Counts open connections in total and per address_key() result under one mutex. A successful
 * acquire() raises both counts and returns a Slot, which remembers the key so that release()
 * lowers the same two.
 */
#include "http/connection_limits.h"

#include "common/address_key.h"

namespace ferrolith::http {

ConnectionLimits::ConnectionLimits(std::size_t total, std::size_t per_address)
    : total_(total), per_address_(per_address) {}

std::optional<ConnectionLimits::Slot> ConnectionLimits::acquire(
    const std::shared_ptr<ConnectionLimits>& self, const std::string& address) {
    std::string key = address_key(address);
    std::lock_guard lock(self->mutex_);
    // Tested before the map is indexed, so a refusal here adds no entry.
    if (self->open_ >= self->total_) return std::nullopt;
    std::size_t& mine = self->by_address_[key];
    if (mine >= self->per_address_) return std::nullopt;
    ++mine;
    ++self->open_;
    return Slot(self, std::move(key));
}

std::size_t ConnectionLimits::open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

void ConnectionLimits::release(const std::string& key) {
    std::lock_guard lock(mutex_);
    --open_;
    auto it = by_address_.find(key);
    // Erasing at zero stops the map growing with each address ever seen.
    if (it != by_address_.end() && --it->second == 0) by_address_.erase(it);
}

}  // namespace ferrolith::http
