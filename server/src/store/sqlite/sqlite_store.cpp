#include "store/sqlite/sqlite_store.h"

#include "common/vault_pieces.h"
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
#include <unordered_set>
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
            // A failed open can still yield a handle, which carries the message and must be
            // closed. That happens here because the destructor does not run when the constructor
            // throws.
            std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            db_ = nullptr;
            throw StoreError("cannot open SQLite database " + path + ": " + msg);
        }
        sqlite3_busy_timeout(db_, 15000);
        // Vaults are large single rows: bigger pages halve the page writes of a push. Takes
        // effect only when the file is created; existing files keep their page size.
        exec("PRAGMA page_size=16384");
        // Has to follow page_size, which cannot change once the file is in WAL mode. WAL lets
        // readers carry on while a writer commits.
        exec("PRAGMA journal_mode=WAL");
        // With WAL, FULL syncs the log at every commit, so a push reported as accepted survives a
        // power loss.
        exec("PRAGMA synchronous=FULL");
        // Belongs to the connection, not to the file, so it is repeated for each one opened.
        exec("PRAGMA foreign_keys=ON");
    }
    ~Connection() {
        // Statements go first: sqlite3_close refuses a connection that still has unfinalized ones.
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
            // SQLite rejects binds on a statement that is still mid-run, so the reset comes before
            // any new values.
            sqlite3_reset(it->second);
            sqlite3_clear_bindings(it->second);
            return it->second;
        }
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) fail();
        statements_.emplace(sql, stmt);
        return stmt;
    }

    // Call it straight after the failing call, since the message and codes describe the
    // connection's latest operation.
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
    // Keyed by the address of the SQL, not its text, so callers must pass string literals. A
    // reused buffer could hit the statement prepared for whatever it held before.
    std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

// Binds arguments in order (text or integer) and steps; helpers keep the queries readable.
class Query {
public:
    Query(Connection& c, const char* sql) : c_(c), stmt_(c.prepare(sql)) {}
    // Without this, a statement stopped on a row would stay active on a pooled connection, holding
    // its read snapshot open. Declare a Query after the lease so that it is reset before another
    // thread can borrow the connection.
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
    bool is_null(int col) { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

private:
    Connection& c_;
    sqlite3_stmt* stmt_;
    int index_ = 0;
};

// Rolls back unless committed: a failed step never leaves a transaction open. A reading one
// sees one state of the database throughout, so that a vault is read whole from its rows.
class Transaction {
public:
    enum Kind { Write, Read };
    explicit Transaction(Connection& c, Kind kind = Write) : c_(c) {
        c_.exec(kind == Write ? "BEGIN IMMEDIATE" : "BEGIN");
    }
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

// The migration after which each record is a row: the documents stored before it are split.
constexpr int kRecordsAsRows = 4;

// Relies on the column order shared by both find_account queries: id, name, salt, hash,
// generation.
AccountRecord read_account(Query& q) {
    return AccountRecord{q.integer(0), q.text(1), q.text(2), q.text(3), q.integer(4)};
}

class SqliteStore final : public Store {
public:
    SqliteStore(const std::string& path, std::size_t connections) {
        auto first = std::make_unique<Connection>(path);
        // Runs before the other connections open, so they meet a finished schema.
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
                    "(?, '', ?, 0, ?)");
            q.bind(id).bind(a.kdf).bind(a.now_ms).step();
        }
        if (!write_vault(*c, id, 0, a.vault, a.kdf, a.now_ms, Push::Whole))
            throw StoreError("SQLite: the new vault row is missing");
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
        // The first stored value wins: a later candidate is ignored, and the read below returns
        // the same secret to every caller.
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
        Transaction tx(*c, Transaction::Read);
        return load(*c, account_id);
    }

    PushOutcome push_changes(int64_t account_id, int64_t base_version, std::string_view changes,
                             const std::string& kdf, int64_t now_ms) override {
        std::lock_guard writing(write_mutex_);
        auto c = pool_.borrow();
        Transaction tx(*c);
        PushOutcome out;
        if (write_vault(*c, account_id, base_version, changes, kdf, now_ms, Push::Changes)) {
            tx.commit();
            out.accepted = true;
            out.current.version = base_version + 1;
            out.current.updated_at = now_ms;
            return out;
        }
        Query q(*c, "SELECT version FROM vaults WHERE account_id = ?");
        q.bind(account_id);
        if (!q.step()) throw StoreError("vault missing for account");
        out.current.version = q.integer(0);
        return out;
    }

    std::optional<VaultChanges> load_changes(int64_t account_id, int64_t since) override {
        auto c = pool_.borrow();
        Transaction tx(*c, Transaction::Read);
        VaultChanges out;
        {
            Query q(*c,
                    "SELECT version, updated_at, header, header_version, folders, "
                    "folders_version FROM vaults WHERE account_id = ?");
            q.bind(account_id);
            if (!q.step()) return std::nullopt;
            out.version = q.integer(0);
            out.updated_at = q.integer(1);
            if (q.text(2).empty()) throw StoreError("SQLite: a vault is not stored as records");
            if (since < 1 || since > out.version) {
                out.full = true;
                since = 0;
            }
            if (q.integer(3) > since) out.header = q.text(2);
            if (q.integer(5) > since) out.folders = q.text(4);
        }
        Query q(*c,
                "SELECT record_id, body FROM vault_records WHERE account_id = ? AND version > ? "
                "ORDER BY position");
        q.bind(account_id).bind(since);
        while (q.step()) {
            if (!q.is_null(1)) {
                out.records.push_back(q.text(1));
            } else if (!out.full) {
                out.removed.push_back(q.text(0));
            }
        }
        return out;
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
        if (!write_vault(*c, account_id, base_version, vault, kdf, now_ms, Push::Whole)) {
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
            if (write_vault(*c, p->account_id, p->base_version, p->vault, p->kdf, p->now_ms,
                            Push::Whole)) {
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

    enum class Push { Whole, Changes };

    // The compare-and-set under every write of a vault, inside the caller's transaction: when
    // the stored version is still `base_version`, stores `document` as version base+1 and
    // returns true. A whole document replaces every record (those it leaves out are marked
    // taken out); a document of changes replaces only the records it holds. A record, the
    // header or the folders whose text did not change keeps the version that last changed it.
    static bool write_vault(Connection& c, int64_t account_id, int64_t base_version,
                            std::string_view document, std::string_view kdf, int64_t now_ms,
                            Push push) {
        auto pieces = vault_pieces::split(document);
        if (!pieces) throw StoreError("SQLite: a checked vault could not be split into records");
        int64_t version = base_version + 1;
        bool whole = push == Push::Whole;
        {
            Query q(c,
                    "UPDATE vaults SET document = ?, kdf = ?, version = ?, updated_at = ?, "
                    "header_version = CASE WHEN header = ? THEN header_version ELSE ? END, "
                    "header = ?, "
                    "folders_version = CASE WHEN folders = ? THEN folders_version ELSE ? END, "
                    "folders = ? "
                    "WHERE account_id = ? AND version = ?");
            // Empty, never NULL: the column holds text.
            q.bind_lasting(whole && !pieces->exact ? document : std::string_view(""))
                .bind(kdf)
                .bind(version)
                .bind(now_ms)
                .bind_lasting(pieces->header)
                .bind(version)
                .bind_lasting(pieces->header)
                .bind_lasting(pieces->folders)
                .bind(version)
                .bind_lasting(pieces->folders)
                .bind(account_id)
                .bind(base_version)
                .step();
        }
        if (sqlite3_changes(c.db()) != 1) return false;
        write_records(c, account_id, version, *pieces, push);
        return true;
    }

    static void write_records(Connection& c, int64_t account_id, int64_t version,
                              const vault_pieces::Pieces& pieces, Push push) {
        std::unordered_set<std::string> left_out;
        int64_t next_position = 0;
        if (push == Push::Whole) {
            Query q(
                c, "SELECT record_id FROM vault_records WHERE account_id = ? AND body IS NOT NULL");
            q.bind(account_id);
            while (q.step()) left_out.insert(q.text(0));
        } else {
            Query q(
                c, "SELECT COALESCE(MAX(position) + 1, 0) FROM vault_records WHERE account_id = ?");
            q.bind(account_id);
            if (q.step()) next_position = q.integer(0);
        }
        for (const auto& r : pieces.records) {
            left_out.erase(r.id);
            // A whole document also sets each record's place; a record of a change keeps its
            // own, and a new one goes last.
            Query q(c, push == Push::Whole
                           ? "INSERT INTO vault_records (account_id, record_id, position, body, "
                             "version) VALUES (?, ?, ?, ?, ?) "
                             "ON CONFLICT (account_id, record_id) DO UPDATE SET "
                             "position = excluded.position, "
                             "version = CASE WHEN body IS excluded.body THEN version "
                             "ELSE excluded.version END, "
                             "body = excluded.body "
                             "WHERE body IS NOT excluded.body OR position <> excluded.position"
                           : "INSERT INTO vault_records (account_id, record_id, position, body, "
                             "version) VALUES (?, ?, ?, ?, ?) "
                             "ON CONFLICT (account_id, record_id) DO UPDATE SET "
                             "version = excluded.version, body = excluded.body "
                             "WHERE body IS NOT excluded.body");
            q.bind(account_id).bind(r.id).bind(next_position++).bind_lasting(r.text).bind(version);
            q.step();
        }
        for (const std::string& id : left_out) {
            Query q(c,
                    "UPDATE vault_records SET body = NULL, version = ? "
                    "WHERE account_id = ? AND record_id = ?");
            q.bind(version).bind(account_id).bind(id).step();
        }
    }

    // The whole document, inside the caller's transaction.
    static std::optional<StoredVault> load(Connection& c, int64_t account_id) {
        StoredVault out;
        std::string header, folders;
        {
            Query q(c,
                    "SELECT document, version, updated_at, header, folders FROM vaults WHERE "
                    "account_id = ?");
            q.bind(account_id);
            if (!q.step()) return std::nullopt;
            out = StoredVault{q.text(0), q.integer(1), q.integer(2)};
            if (!out.vault.empty()) return out;
            header = q.text(3);
            folders = q.text(4);
        }
        std::vector<std::string> bodies;
        {
            Query q(c,
                    "SELECT body FROM vault_records WHERE account_id = ? AND body IS NOT NULL "
                    "ORDER BY position");
            q.bind(account_id);
            while (q.step()) bodies.push_back(q.text(0));
        }
        std::vector<std::string_view> views(bodies.begin(), bodies.end());
        out.vault = vault_pieces::assemble(header, views, folders);
        return out;
    }

    // Splits the documents stored before records were rows, each at its own version, so that
    // a device that merged that version is told nothing changed.
    static void split_documents(Connection& c) {
        std::vector<int64_t> ids;
        {
            Query q(c, "SELECT account_id FROM vaults WHERE header = ''");
            while (q.step()) ids.push_back(q.integer(0));
        }
        for (int64_t id : ids) {
            std::string document;
            int64_t version = 0;
            {
                Query q(c, "SELECT document, version FROM vaults WHERE account_id = ?");
                q.bind(id);
                if (!q.step()) continue;
                document = q.text(0);
                version = q.integer(1);
            }
            auto pieces = vault_pieces::split(document);
            // A document that does not split stays whole: the whole-document routes still
            // serve it, and its next whole push stores it as records.
            if (!pieces) continue;
            Query q(c,
                    "UPDATE vaults SET header = ?, header_version = ?, folders = ?, "
                    "folders_version = ?, document = ? WHERE account_id = ?");
            q.bind(pieces->header)
                .bind(version)
                .bind(pieces->folders)
                .bind(version)
                .bind(pieces->exact ? std::string_view("") : std::string_view(document))
                .bind(id)
                .step();
            write_records(c, id, version, *pieces, Push::Whole);
        }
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
            if (m.number == kRecordsAsRows) split_documents(c);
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
    // Guards the queue, committing_ and the results in queued entries. It is released during the
    // commit so that new pushes can line up.
    std::mutex group_mutex_;
    std::condition_variable group_done_;
    std::vector<PendingPush*> queue_;
    bool committing_ = false;
};

}  // namespace

std::unique_ptr<Store> open_sqlite_store(const std::string& path, std::size_t connections) {
    std::filesystem::path p(path);
    // A bare file name has no parent and needs no directory; one that already exists is not an
    // error.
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
