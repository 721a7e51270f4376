/*
 * Keeps running totals under one mutex: all bytes held, bytes per address and bytes held by
 * strangers. A change of a share goes through resize(), which updates the totals concerned
 * together or leaves them alone. A Hold's destructor resizes to zero, which takes the shrinking
 * branch and so cannot be refused.
 */
#include "http/body_budget.h"

#include <algorithm>
#include <unistd.h>

namespace ferrolith::http {

// With a capacity of 256 MiB and a largest body of 16, an address gets 64 and strangers 128. With
// a capacity of 32, both get 16.
BodyBudget::BodyBudget(std::size_t capacity, std::size_t largest_body)
    : capacity_(capacity),
      per_address_(std::min(capacity, std::max(capacity / 4, largest_body))),
      strangers_share_(std::min(capacity, std::max(capacity / 2, largest_body))) {}

BodyBudget::Hold BodyBudget::open(const std::shared_ptr<BodyBudget>& budget, Holder holder) {
    return Hold(budget, std::move(holder));
}

std::size_t BodyBudget::held() {
    std::lock_guard lock(mutex_);
    return held_;
}

bool BodyBudget::resize(Hold& hold, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    std::size_t& by_address = held_by_address_[hold.holder_.address];
    if (bytes > hold.bytes_) {
        std::size_t more = bytes - hold.bytes_;
        // Compared by subtracting from each limit, since adding a huge size to a total could wrap
        // around.
        bool fits = capacity_ - held_ >= more && per_address_ - by_address >= more &&
                    (!hold.holder_.stranger || strangers_share_ - strangers_held_ >= more);
        if (!fits) {
            // The lookup above creates a zero entry for a new address; dropping it keeps the map
            // to addresses that hold bytes.
            if (by_address == 0) held_by_address_.erase(hold.holder_.address);
            return false;
        }
        held_ += more;
        by_address += more;
        if (hold.holder_.stranger) strangers_held_ += more;
    } else {
        std::size_t less = hold.bytes_ - bytes;
        held_ -= less;
        by_address -= less;
        if (hold.holder_.stranger) strangers_held_ -= less;
    }
    hold.bytes_ = bytes;
    if (by_address == 0) held_by_address_.erase(hold.holder_.address);
    return true;
}

std::size_t default_body_budget() {
    constexpr std::size_t kFloor = std::size_t(32) << 20, kCeiling = std::size_t(256) << 20;
    long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page <= 0) return kCeiling;
    return std::clamp(std::size_t(pages) * std::size_t(page) / 4, kFloor, kCeiling);
}

}  // namespace ferrolith::http
