#include "store/postgres/postgres_store.h"

#include "common/vault_pieces.h"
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
    bool is_null(int row, int col) const { return PQgetisnull(r_, row, col) == 1; }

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

// The migration after which each record is a row: the documents stored before it are split.
constexpr int kRecordsAsRows = 3;

// A text[] literal: every element quoted, its quotes and backslashes escaped.
template <class Range, class Text>
std::string text_array(const Range& items, Text text_of) {
    std::string out = "{";
    for (const auto& item : items) {
        if (out.size() > 1) out.push_back(',');
        out.push_back('"');
        for (char ch : std::string_view(text_of(item))) {
            if (ch == '"' || ch == '\\') out.push_back('\\');
            out.push_back(ch);
        }
        out.push_back('"');
    }
    out.push_back('}');
    return out;
}

// A transaction that reads one state of the database throughout.
void begin_snapshot(Connection& c) {
    exec(c, "BEGIN");
    exec(c, "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");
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
        return in_transaction(*c, [&]() -> std::optional<int64_t> {
            // The vault row is written only when the account row was; its records go in as
            // the push from version 0 to 1.
            auto r =
                query(*c,
                      "WITH acc AS ("
                      "  INSERT INTO accounts (name, proof_salt, proof_hash, proof_generation, "
                      "created_at)"
                      "  VALUES ($1, $2, $3, 0, $4) ON CONFLICT (name) DO NOTHING RETURNING id)"
                      " INSERT INTO vaults (account_id, document, kdf, version, updated_at)"
                      " SELECT id, '', $5, 0, $4 FROM acc RETURNING account_id",
                      {a.name, a.proof_salt, a.proof_hash, std::to_string(a.now_ms), a.kdf});
            if (r.rows() == 0) return std::nullopt;
            int64_t id = r.integer(0, 0);
            if (!write_vault(*c, id, 0, a.vault, a.kdf, a.now_ms, Push::Whole))
                throw StoreError("PostgreSQL: the new vault row is missing");
            return id;
        });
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
        PushOutcome out = push(*c, account_id, base_version, vault, kdf, now_ms, Push::Whole);
        if (out.accepted) return out;
        auto current = load(*c, account_id);
        if (!current) throw StoreError("vault missing for account");
        out.current = std::move(*current);
        return out;
    }

    PushOutcome push_changes(int64_t account_id, int64_t base_version, std::string_view changes,
                             const std::string& kdf, int64_t now_ms) override {
        auto c = pool_.borrow();
        PushOutcome out = push(*c, account_id, base_version, changes, kdf, now_ms, Push::Changes);
        if (out.accepted) return out;
        auto r = query(*c, "SELECT version FROM vaults WHERE account_id = $1",
                       {std::to_string(account_id)});
        if (r.rows() == 0) throw StoreError("vault missing for account");
        out.current.version = r.integer(0, 0);
        return out;
    }

    std::optional<VaultChanges> load_changes(int64_t account_id, int64_t since) override {
        auto c = pool_.borrow();
        begin_snapshot(*c);
        try {
            std::string id = std::to_string(account_id);
            auto v = query(*c,
                           "SELECT version, updated_at, header, header_version, folders, "
                           "folders_version FROM vaults WHERE account_id = $1",
                           {id});
            if (v.rows() == 0) {
                exec(*c, "COMMIT");
                return std::nullopt;
            }
            VaultChanges out;
            out.version = v.integer(0, 0);
            out.updated_at = v.integer(0, 1);
            if (v.text(0, 2).empty())
                throw StoreError("PostgreSQL: a vault is not stored as records");
            if (since < 1 || since > out.version) {
                out.full = true;
                since = 0;
            }
            if (v.integer(0, 3) > since) out.header = v.text(0, 2);
            if (v.integer(0, 5) > since) out.folders = v.text(0, 4);
            auto r = query(*c,
                           "SELECT record_id, body FROM vault_records WHERE account_id = $1 AND "
                           "version > $2 ORDER BY position",
                           {id, std::to_string(since)});
            exec(*c, "COMMIT");
            for (int i = 0; i < r.rows(); ++i) {
                if (!r.is_null(i, 1)) {
                    out.records.push_back(r.text(i, 1));
                } else if (!out.full) {
                    out.removed.push_back(r.text(i, 0));
                }
            }
            return out;
        } catch (...) {
            abandon_transaction(*c);
            throw;
        }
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
            if (!write_vault(*c, account_id, base_version, vault, kdf, now_ms, Push::Whole)) {
                exec(*c, "ROLLBACK");
                auto current = load(*c, account_id);
                if (!current) throw StoreError("vault missing for account");
                out.result = ProofChange::Conflict;
                out.current = std::move(*current);
                return out;
            }
            exec(*c, "COMMIT");
            out.result = ProofChange::Changed;
            out.current.version = base_version + 1;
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
    enum class Push { Whole, Changes };

    template <class F>
    static auto in_transaction(Connection& c, F&& f) -> decltype(f()) {
        exec(c, "BEGIN");
        try {
            auto out = f();
            exec(c, "COMMIT");
            return out;
        } catch (...) {
            abandon_transaction(c);
            throw;
        }
    }

    static PushOutcome push(Connection& c, int64_t account_id, int64_t base_version,
                            std::string_view document, const std::string& kdf, int64_t now_ms,
                            Push kind) {
        PushOutcome out;
        // A concurrent writer holds the vault row's lock; once it commits, PostgreSQL re-checks
        // the version condition against the new row, so exactly one push per version wins.
        out.accepted = in_transaction(c, [&] {
            return write_vault(c, account_id, base_version, document, kdf, now_ms, kind);
        });
        if (out.accepted) {
            out.current.version = base_version + 1;
            out.current.updated_at = now_ms;
        }
        return out;
    }

    // The compare-and-set under every write of a vault, inside the caller's transaction: when
    // the stored version is still `base_version`, stores `document` as version base+1 and
    // returns true. A whole document replaces every record (those it leaves out are marked
    // taken out); a document of changes replaces only the records it holds. A record, the
    // header or the folders whose text did not change keeps the version that last changed it.
    static bool write_vault(Connection& c, int64_t account_id, int64_t base_version,
                            std::string_view document, std::string_view kdf, int64_t now_ms,
                            Push kind) {
        auto pieces = vault_pieces::split(document);
        if (!pieces)
            throw StoreError("PostgreSQL: a checked vault could not be split into records");
        bool whole = kind == Push::Whole;
        std::string id = std::to_string(account_id);
        std::string version = std::to_string(base_version + 1);
        auto r = query(
            c,
            "UPDATE vaults SET document = $1, kdf = $2, version = $3::bigint, updated_at = $4, "
            "header_version = CASE WHEN header = $5 THEN header_version ELSE $3::bigint END, "
            "header = $5, "
            "folders_version = CASE WHEN folders = $6 THEN folders_version ELSE $3::bigint END, "
            "folders = $6 "
            "WHERE account_id = $7 AND version = $8 RETURNING version",
            {whole && !pieces->exact ? document : std::string_view(), kdf, version,
             std::to_string(now_ms), pieces->header, pieces->folders, id,
             std::to_string(base_version)});
        if (r.rows() != 1) return false;
        write_records(c, id, version, *pieces, kind);
        return true;
    }

    static void write_records(Connection& c, const std::string& account_id,
                              const std::string& version, const vault_pieces::Pieces& pieces,
                              Push kind) {
        std::string ids =
            text_array(pieces.records, [](const auto& r) -> std::string_view { return r.id; });
        std::string bodies = text_array(pieces.records, [](const auto& r) { return r.text; });
        if (kind == Push::Whole) {
            // Every record takes the place it has in the document; one whose text did not
            // change keeps its version; those left out are marked taken out.
            query(c,
                  "INSERT INTO vault_records (account_id, record_id, position, body, version) "
                  "SELECT $1::bigint, t.id, t.pos - 1, t.body, $4::bigint "
                  "FROM unnest($2::text[], $3::text[]) WITH ORDINALITY AS t(id, body, pos) "
                  "ON CONFLICT (account_id, record_id) DO UPDATE SET "
                  "position = excluded.position, "
                  "version = CASE WHEN vault_records.body IS NOT DISTINCT FROM excluded.body "
                  "THEN vault_records.version ELSE excluded.version END, "
                  "body = excluded.body "
                  "WHERE vault_records.body IS DISTINCT FROM excluded.body "
                  "OR vault_records.position <> excluded.position",
                  {account_id, ids, bodies, version});
            query(c,
                  "UPDATE vault_records SET body = NULL, version = $2::bigint "
                  "WHERE account_id = $1::bigint AND body IS NOT NULL "
                  "AND NOT (record_id = ANY ($3::text[]))",
                  {account_id, version, ids});
            return;
        }
        // A record of a change keeps its place; a new one goes after the last.
        query(c,
              "INSERT INTO vault_records (account_id, record_id, position, body, version) "
              "SELECT $1::bigint, t.id, "
              "(SELECT COALESCE(MAX(position) + 1, 0) FROM vault_records "
              "WHERE account_id = $1::bigint) + t.pos - 1, t.body, $4::bigint "
              "FROM unnest($2::text[], $3::text[]) WITH ORDINALITY AS t(id, body, pos) "
              "ON CONFLICT (account_id, record_id) DO UPDATE SET "
              "version = excluded.version, body = excluded.body "
              "WHERE vault_records.body IS DISTINCT FROM excluded.body",
              {account_id, ids, bodies, version});
    }

    // The whole document in one statement, so that it is read from one state of the rows.
    static std::optional<StoredVault> load(Connection& c, int64_t account_id) {
        auto r = query(c,
                       "SELECT v.document, v.version, v.updated_at, v.header, v.folders, "
                       "(SELECT string_agg(body, ',' ORDER BY position) FROM vault_records r "
                       "WHERE r.account_id = v.account_id AND body IS NOT NULL) "
                       "FROM vaults v WHERE v.account_id = $1",
                       {std::to_string(account_id)});
        if (r.rows() == 0) return std::nullopt;
        StoredVault out{r.text(0, 0), r.integer(0, 1), r.integer(0, 2)};
        if (!out.vault.empty()) return out;
        std::string records = r.text(0, 5);
        std::vector<std::string_view> joined;
        if (!r.is_null(0, 5)) joined.push_back(records);
        out.vault = vault_pieces::assemble(r.text(0, 3), joined, r.text(0, 4));
        return out;
    }

    // Splits the documents stored before records were rows, each at its own version, so that
    // a device that merged that version is told nothing changed.
    static void split_documents(Connection& c) {
        auto ids = query(c, "SELECT account_id FROM vaults WHERE header = ''", {});
        for (int i = 0; i < ids.rows(); ++i) {
            std::string id = ids.text(i, 0);
            auto v = query(c, "SELECT document, version FROM vaults WHERE account_id = $1", {id});
            if (v.rows() == 0) continue;
            std::string document = v.text(0, 0);
            std::string version = v.text(0, 1);
            auto pieces = vault_pieces::split(document);
            // A document that does not split stays whole: the whole-document routes still
            // serve it, and its next whole push stores it as records.
            if (!pieces) continue;
            query(c,
                  "UPDATE vaults SET header = $1, header_version = $2::bigint, folders = $3, "
                  "folders_version = $2::bigint, document = $4 WHERE account_id = $5",
                  {pieces->header, version, pieces->folders,
                   pieces->exact ? std::string_view() : std::string_view(document), id});
            write_records(c, id, version, *pieces, Push::Whole);
        }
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
                if (m.number == kRecordsAsRows) split_documents(c);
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
