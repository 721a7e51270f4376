/*
 * Keeps listeners per account and calls them when that account changes. Registering hands back a
 * watch that shares the table with the feed and takes its listener out when destroyed or
 * overwritten. One mutex guards the table and its running count.
 */
#include "service/change_feed.h"

#include <vector>

namespace ferrolith {

ChangeFeed::Watch::Watch(Watch&& other) noexcept
    : feed_(std::move(other.feed_)), account_(other.account_), id_(other.id_) {}

ChangeFeed::Watch& ChangeFeed::Watch::operator=(Watch&& other) noexcept {
    if (this != &other) {
        // The old registration goes first: once account_ and id_ are overwritten, nothing could
        // find its listener to remove it.
        release();
        feed_ = std::move(other.feed_);
        account_ = other.account_;
        id_ = other.id_;
    }
    return *this;
}

ChangeFeed::Watch::~Watch() {
    release();
}

void ChangeFeed::Watch::release() {
    // A default or moved-from watch has a null feed_ and so nothing to remove.
    if (!feed_) return;
    std::lock_guard lock(feed_->mutex);
    auto it = feed_->listeners.find(account_);
    if (it != feed_->listeners.end() && it->second.erase(id_) > 0) {
        --feed_->count;
        if (it->second.empty()) feed_->listeners.erase(it);
    }
    feed_.reset();
}

ChangeFeed::ChangeFeed() : shared_(std::make_shared<Watch::Shared>()) {}

std::optional<ChangeFeed::Watch> ChangeFeed::watch(int64_t account, Listener listener,
                                                   std::size_t cap) {
    std::lock_guard lock(shared_->mutex);
    auto& mine = shared_->listeners[account];
    if (mine.size() >= cap) return std::nullopt;
    // Ids rise from one counter for all accounts, so the ordered map yields listeners in the order
    // they registered.
    uint64_t id = shared_->next_id++;
    mine.emplace(id, std::move(listener));
    ++shared_->count;
    return Watch(shared_, account, id);
}

void ChangeFeed::changed(int64_t account) {
    // Called outside the lock, so that a listener may end its own watch.
    std::vector<Listener> due;
    {
        std::lock_guard lock(shared_->mutex);
        auto it = shared_->listeners.find(account);
        if (it == shared_->listeners.end()) return;
        for (const auto& [id, listener] : it->second) due.push_back(listener);
    }
    for (const auto& listener : due) listener();
}

std::size_t ChangeFeed::watching() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->count;
}

}  // namespace ferrolith
