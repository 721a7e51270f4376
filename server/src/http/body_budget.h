// A server-wide cap on the request-body bytes held at once. A request holds what has arrived
// of its body (growing its share read by read, so an announced length costs nothing until the
// bytes come) and gives it back when its answer is written. No client address may hold more
// than a quarter of the budget, and bodies from clients the server cannot name yet (new
// registrations) no more than half of it together, so that strangers cannot starve account
// holders; each share is at least one vault body, so an honest push always fits. When there
// is no room, a request waits a little and is then told to come back later.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace ferrolith::http {

class BodyBudget {
public:
    // Who holds a share: the client's address key and whether it is a stranger.
    struct Holder {
        std::string address;
        bool stranger = false;
    };

    class Hold {
    public:
        Hold(std::shared_ptr<BodyBudget> owner, Holder holder)
            : owner_(std::move(owner)), holder_(std::move(holder)) {}
        Hold(Hold&& other) noexcept
            : owner_(std::move(other.owner_)),
              holder_(std::move(other.holder_)),
              bytes_(std::exchange(other.bytes_, 0)) {}
        Hold& operator=(Hold&&) = delete;
        ~Hold() {
            if (owner_) owner_->resize(*this, 0);
        }

        // Grows (or shrinks) the share to `bytes`; false, holding what it held, when there is
        // no room for that much.
        bool resize(std::size_t bytes) { return owner_->resize(*this, bytes); }
        std::size_t bytes() const { return bytes_; }

    private:
        friend class BodyBudget;
        std::shared_ptr<BodyBudget> owner_;
        Holder holder_;
        std::size_t bytes_ = 0;
    };

    // `largest_body`: the largest body a route takes, which every share must fit.
    BodyBudget(std::size_t capacity, std::size_t largest_body);

    // An empty share for `holder`, to be grown as its body arrives.
    static Hold open(const std::shared_ptr<BodyBudget>& budget, Holder holder);
    std::size_t held();

private:
    bool resize(Hold& hold, std::size_t bytes);

    std::mutex mutex_;
    std::size_t capacity_;
    std::size_t per_address_;
    std::size_t strangers_share_;
    std::size_t held_ = 0;
    std::size_t strangers_held_ = 0;
    std::unordered_map<std::string, std::size_t> held_by_address_;
};

// A quarter of the machine's memory, from 32 to 256 MiB: the default budget.
std::size_t default_body_budget();

}  // namespace ferrolith::http
