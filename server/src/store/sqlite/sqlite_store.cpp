#include "store/sqlite/sqlite_store.h"

#include "store/connection_pool.h"
#include "store/migrations.h"

#include <sqlite3.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace ferrolith {

namespace {

// One connection with its prepared statements, kept for the connection's life.
class Connection {
public:
    explicit Connection(const std::string& path) {
        int rc = sqlite3_open_v2(path.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        if (rc != SQLITE_OK) {
            std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            db_ = nullptr;
            throw StoreError("cannot open SQLite database " + path + ": " + msg);
        }
        sqlite3_busy_timeout(db_, 15000);
        // Vaults are large single rows: bigger pages halve the page writes of a push. Takes
        // effect only when the file is created; existing files keep their page size.
        exec("PRAGMA page_size=16384");
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=FULL");
        exec("PRAGMA foreign_keys=ON");
    }
    ~Connection() {
        for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
        sqlite3_close(db_);
    }

    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail();
    }

    // A reset statement ready for binding; statements are prepared once per connection.
    sqlite3_stmt* prepare(const char* sql) {
        auto it = statements_.find(sql);
        if (it != statements_.end()) {
            sqlite3_reset(it->second);
            sqlite3_clear_bindings(it->second);
            return it->second;
        }
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) fail();
        statements_.emplace(sql, stmt);
        return stmt;
    }

    [[noreturn]] void fail() {
        std::string msg = std::string("SQLite: ") + sqlite3_errmsg(db_);
        // A full disk shows as SQLITE_FULL, or as a write error whose cause is the disk.
        int system = sqlite3_system_errno(db_);
        if (sqlite3_errcode(db_) == SQLITE_FULL || system == ENOSPC || system == EFBIG ||
            system == EDQUOT)
            throw StoreFull(msg + " (" + std::strerror(system) + ")");
        throw StoreError(msg);
    }
    sqlite3* db() { return db_; }

private:
    sqlite3* db_ = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

// Binds arguments in order (text or integer) and steps; helpers keep the queries readable.
class Query {
public:
    Query(Connection& c, const char* sql) : c_(c), stmt_(c.prepare(sql)) {}
    ~Query() { sqlite3_reset(stmt_); }

    Query& bind(std::string_view text) {
        if (sqlite3_bind_text(stmt_, ++index_, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT) != SQLITE_OK)
            c_.fail();
        return *this;
    }
    // Text that outlives the statement's step (it is reset when the query ends): SQLite reads
    // it in place instead of taking a copy, which for a vault is megabytes.
    Query& bind_lasting(std::string_view text) {
        if (sqlite3_bind_text(stmt_, ++index_, text.data(), static_cast<int>(text.size()),
                              SQLITE_STATIC) != SQLITE_OK)
            c_.fail();
        return *this;
    }
    Query& bind(int64_t v) {
        if (sqlite3_bind_int64(stmt_, ++index_, v) != SQLITE_OK) c_.fail();
        return *this;
    }
    // True when a row is available.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        c_.fail();
    }
    std::string text(int col) {
        auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return p ? std::string(p, sqlite3_column_bytes(stmt_, col)) : std::string();
    }
    int64_t integer(int col) { return sqlite3_column_int64(stmt_, col); }

private:
    Connection& c_;
    sqlite3_stmt* stmt_;
    int index_ = 0;
};

// Rolls back unless committed: a failed step never leaves a transaction open.
class Transaction {
public:
    explicit Transaction(Connection& c) : c_(c) { c_.exec("BEGIN IMMEDIATE"); }
    ~Transaction() {
        if (!done_) sqlite3_exec(c_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit() {
        c_.exec("COMMIT");
        done_ = true;
    }

private:
    Connection& c_;
    bool done_ = false;
};

AccountRecord read_account(Query& q) {
    return AccountRecord{q.integer(0), q.text(1), q.text(2), q.text(3), q.integer(4)};
}

class SqliteStore final : public Store {
public:
    SqliteStore(const std::string& path, std::size_t connections) {
        auto first = std::make_unique<Connection>(path);
        migrate(*first);
        pool_.add(std::move(first));
        for (std::size_t i = 1; i < connections; ++i) pool_.add(std::make_unique<Connection>(path));
    }

    std::optional<int64_t> create_account(const NewAccount& a) override {
        std::lock_guard writing(write_mutex_);
        auto c = pool_.borrow();
        Transaction tx(*c);
        {
            Query q(*c, "SELECT 1 FROM accounts WHERE name = ?");
            q.bind(a.name);
            if (q.step()) return std::nullopt;
        }
        int64_t id = 0;
        {
            Query q(*c, "UPDATE account_ids SET last = last + 1 RETURNING last");
            if (!q.step()) throw StoreError("SQLite: the account id counter is missing");
            id = q.integer(0);
        }
        {
            Query q(*c,
                    "INSERT INTO accounts (id, name, proof_salt, proof_hash, proof_generation, "
                    "created_at) "
                    "VALUES (?, ?, ?, ?, 0, ?)");
            q.bind(id).bind(a.name).bind(a.proof_salt).bind(a.proof_hash).bind(a.now_ms).step();
        }
        {
            Query q(*c,
                    "INSERT INTO vaults (account_id, document, kdf, version, updated_at) VALUES "
                    "(?, ?, ?, 1, ?)");
            q.bind(id).bind(a.vault).bind(a.kdf).bind(a.now_ms).step();
        }
        tx.commit();
        return id;
    }

    std::optional<AccountRecord> find_account(std::string_view name) override {
        auto c = pool_.borrow();
        Query q(*c,
                "SELECT id, name, proof_salt, proof_hash, proof_generation FROM accounts WHERE "
                "name = ?");
        q.bind(name);
        if (!q.step()) return std::nullopt;
        return read_account(q);
    }

    std::optional<AccountRecord> find_account(int64_t id) override {
        auto c = pool_.borrow();
        Query q(
            *c,
            "SELECT id, name, proof_salt, proof_hash, proof_generation FROM accounts WHERE id = ?");
        q.bind(id);
        if (!q.step()) return std::nullopt;
        return read_account(q);
    }

    std::optional<std::string> find_kdf(std::string_view name) override {
        auto c = pool_.borrow();
        Query q(
            *c,
            "SELECT v.kdf FROM vaults v JOIN accounts a ON a.id = v.account_id WHERE a.name = ?");
        q.bind(name);
        if (!q.step()) return std::nullopt;
        return q.text(0);
    }

    std::string server_secret(std::string_view name, std::string_view candidate) override {
        auto c = pool_.borrow();
        Query(*c, "INSERT OR IGNORE INTO server_secrets (name, value) VALUES (?, ?)")
            .bind(name)
            .bind(candidate)
            .step();
        Query q(*c, "SELECT value FROM server_secrets WHERE name = ?");
        q.bind(name);
        if (!q.step()) throw StoreError("the server secret was not stored");
        return q.text(0);
    }

    std::optional<StoredVault> load_vault(int64_t account_id) override {
        auto c = pool_.borrow();
        return load(*c, account_id);
    }

    // Group commit: pushes that arrive while a commit is on its way to the disk wait, and the
    // next commit carries all of them in one transaction, paying for one fsync instead of one
    // each. Every push still returns only after the commit that holds it, and within the
    // transaction each one is the same compare-and-set on the version, in arrival order.
    PushOutcome push_vault(int64_t account_id, int64_t base_version, std::string_view vault,
                           const std::string& kdf, int64_t now_ms) override {
        PendingPush me{account_id, base_version, vault, kdf, now_ms, {}, {}};
        std::unique_lock lock(group_mutex_);
        queue_.push_back(&me);
        while (!me.done) {
            if (committing_) {
                group_done_.wait(lock);
                continue;
            }
            // This push leads: it commits everything queued so far, itself included.
            committing_ = true;
            std::vector<PendingPush*> batch;
            batch.swap(queue_);
            lock.unlock();
            std::exception_ptr failure;
            try {
                commit_pushes(batch);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            for (PendingPush* p : batch) {
                p->failure = failure;
                p->done = true;
            }
            committing_ = false;
            group_done_.notify_all();
        }
        if (me.failure) std::rethrow_exception(me.failure);
        return std::move(me.out);
    }

    ProofChangeOutcome change_proof(int64_t account_id, int64_t expected_generation,
                                    int64_t base_version, const std::string& salt,
                                    const std::string& hash, const std::string& vault,
                                    const std::string& kdf, int64_t now_ms) override {
        std::lock_guard writing(write_mutex_);
        auto c = pool_.borrow();
        ProofChangeOutcome out;
        Transaction tx(*c);
        {
            Query q(*c,
                    "UPDATE accounts SET proof_salt = ?, proof_hash = ?, proof_generation = "
                    "proof_generation + 1 "
                    "WHERE id = ? AND proof_generation = ?");
            q.bind(salt).bind(hash).bind(account_id).bind(expected_generation).step();
        }
        if (sqlite3_changes(c->db()) != 1) return out;  // rolled back by tx
        {
            Query q(
                *c,
                "UPDATE vaults SET document = ?, kdf = ?, version = version + 1, updated_at = ? "
                "WHERE account_id = ? AND version = ?");
            q.bind(vault).bind(kdf).bind(now_ms).bind(account_id).bind(base_version).step();
        }
        if (sqlite3_changes(c->db()) != 1) {
            auto current = load(*c, account_id);
            if (!current) throw StoreError("vault missing for account");
            out.result = ProofChange::Conflict;
            out.current = std::move(*current);
            return out;  // the proof update is rolled back with tx
        }
        tx.commit();
        out.result = ProofChange::Changed;
        out.current.version = base_version + 1;
        out.current.updated_at = now_ms;
        return out;
    }

    void ping() override {
        auto c = pool_.borrow();
        Query q(*c, "SELECT 1");
        q.step();
    }

private:
    struct PendingPush {
        int64_t account_id;
        int64_t base_version;
        std::string_view vault;
        const std::string& kdf;
        int64_t now_ms;
        PushOutcome out;
        std::exception_ptr failure;
        bool done = false;
    };

    // One transaction for the whole batch; nothing of it is kept unless all of it commits.
    void commit_pushes(const std::vector<PendingPush*>& batch) {
        std::lock_guard writing(write_mutex_);
        auto c = pool_.borrow();
        Transaction tx(*c);
        for (PendingPush* p : batch) {
            {
                Query q(*c,
                        "UPDATE vaults SET document = ?, kdf = ?, version = version + 1, "
                        "updated_at = ? "
                        "WHERE account_id = ? AND version = ?");
                q.bind_lasting(p->vault)
                    .bind(p->kdf)
                    .bind(p->now_ms)
                    .bind(p->account_id)
                    .bind(p->base_version)
                    .step();
            }
            if (sqlite3_changes(c->db()) == 1) {
                p->out.accepted = true;
                p->out.current.version = p->base_version + 1;
                p->out.current.updated_at = p->now_ms;
                continue;
            }
            auto current = load(*c, p->account_id);
            if (!current) throw StoreError("vault missing for account");
            p->out.current = std::move(*current);
        }
        tx.commit();
    }

    static std::optional<StoredVault> load(Connection& c, int64_t account_id) {
        Query q(c, "SELECT document, version, updated_at FROM vaults WHERE account_id = ?");
        q.bind(account_id);
        if (!q.step()) return std::nullopt;
        return StoredVault{q.text(0), q.integer(1), q.integer(2)};
    }

    static void migrate(Connection& c) {
        Transaction tx(c);
        c.exec(
            "CREATE TABLE IF NOT EXISTS schema_migrations (number INTEGER PRIMARY KEY, name TEXT "
            "NOT NULL, applied_at INTEGER NOT NULL)");
        int64_t applied = 0;
        {
            Query q(c, "SELECT COALESCE(MAX(number), 0) FROM schema_migrations");
            if (q.step()) applied = q.integer(0);
        }
        for (const Migration& m : sqlite_migrations()) {
            if (m.number <= applied) continue;
            c.exec(m.sql);
            Query q(c,
                    "INSERT INTO schema_migrations (number, name, applied_at) VALUES (?, ?, "
                    "strftime('%s','now'))");
            q.bind(int64_t(m.number)).bind(std::string_view(m.name)).step();
        }
        tx.commit();
    }

    ConnectionPool<Connection> pool_;
    // SQLite admits one writer at a time. Queueing writers here, instead of letting them
    // retry in SQLite's busy handler (which sleeps in growing steps), keeps push latency
    // even under load. Other processes on the same file still wait through the busy handler.
    std::mutex write_mutex_;
    std::mutex group_mutex_;
    std::condition_variable group_done_;
    std::vector<PendingPush*> queue_;
    bool committing_ = false;
};

}  // namespace

std::unique_ptr<Store> open_sqlite_store(const std::string& path, std::size_t connections) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(p.parent_path(), ec);
        if (ec)
            throw StoreError("cannot create directory " + p.parent_path().string() + ": " +
                             ec.message());
    }
    return std::make_unique<SqliteStore>(path, connections == 0 ? 1 : connections);
}

}  // namespace ferrolith
