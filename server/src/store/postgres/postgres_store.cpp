#include "store/postgres/postgres_store.h"

#include "store/connection_pool.h"
#include "store/migrations.h"

#include <libpq-fe.h>

#include <initializer_list>
#include <string_view>
#include <vector>

namespace ferrolith {

namespace {

// Owns one query result.
class PgResult {
public:
    explicit PgResult(PGresult* r) : r_(r) {}
    PgResult(const PgResult&) = delete;
    PgResult(PgResult&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    ~PgResult() { PQclear(r_); }
    int rows() const { return PQntuples(r_); }
    std::string text(int row, int col) const {
        return std::string(PQgetvalue(r_, row, col), PQgetlength(r_, row, col));
    }
    int64_t integer(int row, int col) const { return std::stoll(PQgetvalue(r_, row, col)); }

private:
    PGresult* r_;
};

class Connection {
public:
    explicit Connection(const std::string& conninfo) : conninfo_(conninfo) {
        conn_ = PQconnectdb(conninfo.c_str());
        if (PQstatus(conn_) != CONNECTION_OK) {
            std::string msg = PQerrorMessage(conn_);
            PQfinish(conn_);
            conn_ = nullptr;
            while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
            throw StoreError("cannot connect to PostgreSQL: " + msg);
        }
    }
    ~Connection() { PQfinish(conn_); }

    PGconn* raw() { return conn_; }
    // Set between BEGIN and COMMIT/ROLLBACK: a statement of an open transaction must never
    // be sent again on a fresh connection, where it would run outside the transaction.
    bool in_transaction = false;

private:
    std::string conninfo_;
    PGconn* conn_ = nullptr;
};

// Throws StoreError (StoreFull for a full disk), freeing the result, unless the statement
// succeeded.
void check(Connection& c, PGresult* raw) {
    ExecStatusType st = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return;
    // The primary message only: the detail line can quote row values, which never go to a log.
    const char* primary = raw ? PQresultErrorField(raw, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::string msg = primary ? primary : PQerrorMessage(c.raw());
    const char* state = raw ? PQresultErrorField(raw, PG_DIAG_SQLSTATE) : nullptr;
    bool disk_full = state && std::string_view(state) == "53100";
    PQclear(raw);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    if (disk_full) throw StoreFull("PostgreSQL: " + msg);
    throw StoreError("PostgreSQL: " + msg);
}

// One parameterised statement; the parameters travel apart from the SQL, as text.
// A connection found broken (the server restarted, say) is re-opened and the statement sent
// once more, so a database restart costs each pooled connection one reconnect, not one
// failed request. Each statement here is its own transaction, so sending it again is safe:
// if the first one was committed just before the connection died, a push sent again finds
// the version moved and answers a conflict, which the client resolves as any other.
PgResult query(Connection& c, const char* sql, std::initializer_list<std::string_view> params) {
    std::vector<std::string> owned(params.begin(), params.end());
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (auto& p : owned) {
        values.push_back(p.c_str());
        lengths.push_back(static_cast<int>(p.size()));
        formats.push_back(0);
    }
    for (int attempt = 0;; ++attempt) {
        if (PQstatus(c.raw()) != CONNECTION_OK && !c.in_transaction) PQreset(c.raw());
        PGresult* raw = PQexecParams(c.raw(), sql, static_cast<int>(values.size()), nullptr,
                                     values.data(), lengths.data(), formats.data(), 0);
        if (attempt == 0 && PQstatus(c.raw()) == CONNECTION_BAD && !c.in_transaction) {
            PQclear(raw);
            continue;
        }
        check(c, raw);
        return PgResult(raw);
    }
}

// Simple-query protocol: runs scripts of several statements (the migrations); no parameters.
void exec(Connection& c, const char* sql) {
    std::string_view text(sql);
    bool begin = text == "BEGIN", end = text == "COMMIT" || text == "ROLLBACK";
    if (PQstatus(c.raw()) != CONNECTION_OK && !c.in_transaction) PQreset(c.raw());
    if (end) c.in_transaction = false;
    PGresult* raw = PQexec(c.raw(), sql);
    check(c, raw);
    PQclear(raw);
    if (begin) c.in_transaction = true;
}

// Ends a transaction that failed, whatever state its connection is in.
void abandon_transaction(Connection& c) {
    c.in_transaction = false;
    PQclear(PQexec(c.raw(), "ROLLBACK"));
}

AccountRecord read_account(const PgResult& r) {
    return AccountRecord{r.integer(0, 0), r.text(0, 1), r.text(0, 2), r.text(0, 3),
                         r.integer(0, 4)};
}

class PostgresStore final : public Store {
public:
    PostgresStore(const std::string& conninfo, std::size_t connections) {
        auto first = std::make_unique<Connection>(conninfo);
        migrate(*first);
        pool_.add(std::move(first));
        for (std::size_t i = 1; i < connections; ++i)
            pool_.add(std::make_unique<Connection>(conninfo));
    }

    std::optional<int64_t> create_account(const NewAccount& a) override {
        auto c = pool_.borrow();
        // One statement: the vault row is written only when the account row was.
        auto r = query(
            *c,
            "WITH acc AS ("
            "  INSERT INTO accounts (name, proof_salt, proof_hash, proof_generation, created_at)"
            "  VALUES ($1, $2, $3, 0, $4) ON CONFLICT (name) DO NOTHING RETURNING id)"
            " INSERT INTO vaults (account_id, document, kdf, version, updated_at)"
            " SELECT id, $5, $6, 1, $4 FROM acc RETURNING account_id",
            {a.name, a.proof_salt, a.proof_hash, std::to_string(a.now_ms), a.vault, a.kdf});
        if (r.rows() == 0) return std::nullopt;
        return r.integer(0, 0);
    }

    std::optional<AccountRecord> find_account(std::string_view name) override {
        auto c = pool_.borrow();
        auto r = query(*c,
                       "SELECT id, name, proof_salt, proof_hash, proof_generation FROM accounts "
                       "WHERE name = $1",
                       {name});
        if (r.rows() == 0) return std::nullopt;
        return read_account(r);
    }

    std::optional<AccountRecord> find_account(int64_t id) override {
        auto c = pool_.borrow();
        auto r = query(
            *c,
            "SELECT id, name, proof_salt, proof_hash, proof_generation FROM accounts WHERE id = $1",
            {std::to_string(id)});
        if (r.rows() == 0) return std::nullopt;
        return read_account(r);
    }

    std::optional<std::string> find_kdf(std::string_view name) override {
        auto c = pool_.borrow();
        auto r = query(
            *c,
            "SELECT v.kdf FROM vaults v JOIN accounts a ON a.id = v.account_id WHERE a.name = $1",
            {name});
        if (r.rows() == 0) return std::nullopt;
        return r.text(0, 0);
    }

    std::string server_secret(std::string_view name, std::string_view candidate) override {
        auto c = pool_.borrow();
        query(*c,
              "INSERT INTO server_secrets (name, value) VALUES ($1, $2) "
              "ON CONFLICT (name) DO NOTHING",
              {name, candidate});
        auto r = query(*c, "SELECT value FROM server_secrets WHERE name = $1", {name});
        if (r.rows() == 0) throw StoreError("the server secret was not stored");
        return r.text(0, 0);
    }

    std::optional<StoredVault> load_vault(int64_t account_id) override {
        auto c = pool_.borrow();
        return load(*c, account_id);
    }

    PushOutcome push_vault(int64_t account_id, int64_t base_version, std::string_view vault,
                           const std::string& kdf, int64_t now_ms) override {
        auto c = pool_.borrow();
        // A concurrent writer holds the row lock; once it commits, PostgreSQL re-checks the
        // version condition against the new row, so exactly one push per version wins.
        auto r = query(
            *c,
            "UPDATE vaults SET document = $1, kdf = $2, version = version + 1, updated_at = $3"
            " WHERE account_id = $4 AND version = $5 RETURNING version",
            {std::string(vault), kdf, std::to_string(now_ms), std::to_string(account_id),
             std::to_string(base_version)});
        PushOutcome out;
        if (r.rows() == 1) {
            out.accepted = true;
            out.current.version = r.integer(0, 0);
            out.current.updated_at = now_ms;
            return out;
        }
        auto current = load(*c, account_id);
        if (!current) throw StoreError("vault missing for account");
        out.current = std::move(*current);
        return out;
    }

    ProofChangeOutcome change_proof(int64_t account_id, int64_t expected_generation,
                                    int64_t base_version, const std::string& salt,
                                    const std::string& hash, const std::string& vault,
                                    const std::string& kdf, int64_t now_ms) override {
        auto c = pool_.borrow();
        ProofChangeOutcome out;
        exec(*c, "BEGIN");
        try {
            // The account row first, then the vault row: a concurrent push holding the vault row
            // makes this wait, and once it commits the version condition is checked anew.
            auto proof = query(
                *c,
                "UPDATE accounts SET proof_salt = $1, proof_hash = $2, proof_generation = "
                "proof_generation + 1"
                " WHERE id = $3 AND proof_generation = $4 RETURNING id",
                {salt, hash, std::to_string(account_id), std::to_string(expected_generation)});
            if (proof.rows() != 1) {
                exec(*c, "ROLLBACK");
                return out;
            }
            auto pushed = query(
                *c,
                "UPDATE vaults SET document = $1, kdf = $2, version = version + 1, updated_at = $3"
                " WHERE account_id = $4 AND version = $5 RETURNING version",
                {vault, kdf, std::to_string(now_ms), std::to_string(account_id),
                 std::to_string(base_version)});
            if (pushed.rows() != 1) {
                exec(*c, "ROLLBACK");
                auto current = load(*c, account_id);
                if (!current) throw StoreError("vault missing for account");
                out.result = ProofChange::Conflict;
                out.current = std::move(*current);
                return out;
            }
            exec(*c, "COMMIT");
            out.result = ProofChange::Changed;
            out.current.version = pushed.integer(0, 0);
            out.current.updated_at = now_ms;
            return out;
        } catch (...) {
            abandon_transaction(*c);
            throw;
        }
    }

    void ping() override {
        auto c = pool_.borrow();
        query(*c, "SELECT 1", {});
    }

private:
    static std::optional<StoredVault> load(Connection& c, int64_t account_id) {
        auto r = query(c, "SELECT document, version, updated_at FROM vaults WHERE account_id = $1",
                       {std::to_string(account_id)});
        if (r.rows() == 0) return std::nullopt;
        return StoredVault{r.text(0, 0), r.integer(0, 1), r.integer(0, 2)};
    }

    // Processes starting together take turns through an advisory lock held for the transaction.
    static void migrate(Connection& c) {
        exec(c, "SET client_min_messages = warning");
        exec(c, "BEGIN");
        try {
            exec(c, "SELECT pg_advisory_xact_lock(7306641)");
            exec(c,
                 "CREATE TABLE IF NOT EXISTS schema_migrations (number INTEGER PRIMARY KEY, name "
                 "TEXT NOT NULL,"
                 " applied_at TIMESTAMPTZ NOT NULL DEFAULT now())");
            auto r = query(c, "SELECT COALESCE(MAX(number), 0) FROM schema_migrations", {});
            int64_t applied = r.integer(0, 0);
            for (const Migration& m : postgres_migrations()) {
                if (m.number <= applied) continue;
                exec(c, m.sql);
                query(c, "INSERT INTO schema_migrations (number, name) VALUES ($1, $2)",
                      {std::to_string(m.number), m.name});
            }
            exec(c, "COMMIT");
        } catch (...) {
            abandon_transaction(c);
            throw;
        }
    }

    ConnectionPool<Connection> pool_;
};

}  // namespace

std::unique_ptr<Store> open_postgres_store(const std::string& conninfo, std::size_t connections) {
    return std::make_unique<PostgresStore>(conninfo, connections == 0 ? 1 : connections);
}

}  // namespace ferrolith
