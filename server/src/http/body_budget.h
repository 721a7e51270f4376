// A server-wide cap on the request-body bytes held at once. A request takes its share (its
// Content-Length, or its route's limit when chunked) before any of its body is read and
// gives it back when its answer is written; when the budget is spent, it waits a little and
// is then told to come back later.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

namespace ferrolith::http {

class BodyBudget {
public:
    class Hold {
    public:
        Hold(std::shared_ptr<BodyBudget> owner, std::size_t bytes)
            : owner_(std::move(owner)), bytes_(bytes) {}
        Hold(Hold&& other) noexcept : owner_(std::move(other.owner_)), bytes_(other.bytes_) {}
        Hold& operator=(Hold&& other) noexcept {
            if (this != &other) {
                if (owner_) owner_->give_back(bytes_);
                owner_ = std::move(other.owner_);
                bytes_ = other.bytes_;
            }
            return *this;
        }
        ~Hold() {
            if (owner_) owner_->give_back(bytes_);
        }

    private:
        std::shared_ptr<BodyBudget> owner_;
        std::size_t bytes_;
    };

    explicit BodyBudget(std::size_t capacity) : capacity_(capacity) {}

    // A share of `bytes` (at most the whole budget), or nullopt when too little is left.
    static std::optional<Hold> take(const std::shared_ptr<BodyBudget>& budget, std::size_t bytes);
    std::size_t held();

private:
    void give_back(std::size_t bytes);

    std::mutex mutex_;
    std::size_t capacity_;
    std::size_t held_ = 0;
};

// A quarter of the machine's memory, from 32 to 256 MiB: the default budget.
std::size_t default_body_budget();

}  // namespace ferrolith::http
