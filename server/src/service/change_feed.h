// Tells requests waiting on a vault, in this process, that it changed: a pull of what changed
// may wait for news instead of answering "nothing new" at once. Knows nothing of HTTP; a
// listener runs on the thread of the write that changed the vault and must return at once
// (it hands the news to the waiting request's own thread).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace ferrolith {

class ChangeFeed {
public:
    using Listener = std::function<void()>;

    // Held while a request waits; the listener is no longer called once it goes.
    class Watch {
    public:
        Watch() = default;
        Watch(Watch&& other) noexcept;
        Watch& operator=(Watch&& other) noexcept;
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
        ~Watch();

    private:
        friend class ChangeFeed;
        struct Shared;
        Watch(std::shared_ptr<Shared> feed, int64_t account, uint64_t id)
            : feed_(std::move(feed)), account_(account), id_(id) {}
        void release();
        std::shared_ptr<Shared> feed_;
        int64_t account_ = 0;
        uint64_t id_ = 0;
    };

    ChangeFeed();

    // A watch on `account`; nullopt when it holds `cap` watches already.
    std::optional<Watch> watch(int64_t account, Listener listener, std::size_t cap);
    // Calls every listener of the account's watches (after the change was committed).
    void changed(int64_t account);
    // Watches held now, over all accounts.
    std::size_t watching() const;

private:
    std::shared_ptr<Watch::Shared> shared_;
};

struct ChangeFeed::Watch::Shared {
    mutable std::mutex mutex;
    uint64_t next_id = 1;
    std::size_t count = 0;
    std::unordered_map<int64_t, std::map<uint64_t, Listener>> listeners;
};

}  // namespace ferrolith
