// A fixed-size pool of database connections shared by the request threads. A thread
// borrows one connection for one store call and gives it back when the lease ends.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ferrolith {

template <class Conn>
class ConnectionPool {
public:
    class Lease {
    public:
        Lease(ConnectionPool& pool, Conn* conn) : pool_(pool), conn_(conn) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { pool_.give_back(conn_); }
        Conn& operator*() { return *conn_; }
        Conn* operator->() { return conn_; }

    private:
        ConnectionPool& pool_;
        Conn* conn_;
    };

    void add(std::unique_ptr<Conn> conn) {
        std::lock_guard lock(mutex_);
        idle_.push_back(conn.get());
        all_.push_back(std::move(conn));
    }

    Lease borrow() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !idle_.empty(); });
        Conn* c = idle_.back();
        idle_.pop_back();
        return Lease(*this, c);
    }

private:
    void give_back(Conn* c) {
        {
            std::lock_guard lock(mutex_);
            idle_.push_back(c);
        }
        ready_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<Conn*> idle_;
    std::vector<std::unique_ptr<Conn>> all_;
};

}  // namespace ferrolith
