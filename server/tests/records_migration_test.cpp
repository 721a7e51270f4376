// A database written before records were rows: opening it splits each stored document, so
// that its devices see nothing changed and older devices get back the exact text they pushed.
#include "app/open_store.h"
#include "store/migrations.h"
#include "support/fixtures.h"
#include "support/server_process.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace ferrolith {
namespace {

using namespace ferrolith::testing;

// The last migration before records became rows, on each backend.
constexpr int kLastWholeSqlite = 3;
constexpr int kLastWholePostgres = 2;

std::string insert_vaults_sql(const std::vector<std::string>& documents) {
    std::string sql;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        std::string id = std::to_string(i + 1);
        std::string quoted;
        for (char ch : documents[i]) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
        sql +=
            "INSERT INTO accounts (id, name, proof_salt, proof_hash, proof_generation, "
            "created_at) OVERRIDING SYSTEM VALUE VALUES (" +
            id + ", 'old" + id + "', '00', '11', 0, 1);";
        sql += "INSERT INTO vaults (account_id, document, kdf, version, updated_at) VALUES (" + id +
               ", '" + quoted + "', '{}', 7, 5);";
    }
    return sql;
}

// An SQLite file at the schema of the last release, holding `documents` at version 7.
void write_old_sqlite(const std::string& path, const std::vector<std::string>& documents) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string sql =
        "CREATE TABLE schema_migrations (number INTEGER PRIMARY KEY, name TEXT NOT NULL, "
        "applied_at INTEGER NOT NULL);";
    for (const Migration& m : sqlite_migrations()) {
        if (m.number > kLastWholeSqlite) break;
        sql += m.sql;
        sql += ";INSERT INTO schema_migrations VALUES (" + std::to_string(m.number) + ", '" +
               m.name + "', 0);";
    }
    std::string rows = insert_vaults_sql(documents);
    // SQLite has no OVERRIDING clause: its ids are plain integers.
    for (auto at = rows.find(" OVERRIDING SYSTEM VALUE"); at != std::string::npos;
         at = rows.find(" OVERRIDING SYSTEM VALUE"))
        rows.erase(at, 24);
    sql += rows + "UPDATE account_ids SET last = " + std::to_string(documents.size()) + ";";
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// A fresh PostgreSQL database at the schema of the last release; its connection string.
std::optional<std::string> write_old_postgres(const std::string& server_url,
                                              const std::vector<std::string>& documents) {
    std::string name = "old_" + unique_name("rows").substr(5);
    for (char& ch : name)
        if (ch == '-') ch = '_';
    auto run = [](const std::string& url, const std::string& sql) {
        PGconn* c = PQconnectdb(url.c_str());
        PGresult* r = PQexec(c, sql.c_str());
        bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        EXPECT_TRUE(ok) << PQerrorMessage(c);
        PQclear(r);
        PQfinish(c);
        return ok;
    };
    if (!run(server_url, "CREATE DATABASE " + name)) return std::nullopt;
    std::string url = server_url.substr(0, server_url.rfind('/') + 1) + name;
    std::string sql =
        "CREATE TABLE schema_migrations (number INTEGER PRIMARY KEY, name TEXT NOT NULL, "
        "applied_at TIMESTAMPTZ NOT NULL DEFAULT now());";
    for (const Migration& m : postgres_migrations()) {
        if (m.number > kLastWholePostgres) break;
        sql += m.sql;
        sql += ";INSERT INTO schema_migrations (number, name) VALUES (" + std::to_string(m.number) +
               ", '" + m.name + "');";
    }
    if (!run(url, sql + insert_vaults_sql(documents))) return std::nullopt;
    return url;
}

class RecordsMigration : public ::testing::TestWithParam<const char*> {};

TEST_P(RecordsMigration, SplitsEachStoredDocumentAtItsOwnVersion) {
    std::string compact = vault_text("old1", 3, "m");
    // Stored by a client that writes spacing: kept as it is for the whole-document routes.
    std::string spaced = "{ \"header\": " + compact.substr(10, compact.find(",\"records\"") - 10) +
                         ", \"records\": [], \"folders\": [] }";
    std::vector<std::string> documents = {compact, spaced};
    std::string where;
    TempDir dir;
    if (std::string(GetParam()) == "postgres") {
        auto url = postgres_url();
        if (!url) GTEST_SKIP() << "FERROLITH_TEST_PG not set";
        auto made = write_old_postgres(*url, documents);
        ASSERT_TRUE(made);
        where = *made;
    } else {
        write_old_sqlite(dir.file("old.db"), documents);
        where = "sqlite:" + dir.file("old.db");
    }

    auto store = open_store(where, 2);
    for (int id : {1, 2}) {
        auto whole = store->load_vault(id);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->vault, documents[id - 1]);
        EXPECT_EQ(whole->version, 7);
        // A device that merged version 7 is told nothing changed; one from before gets all.
        auto none = store->load_changes(id, 7);
        ASSERT_TRUE(none);
        EXPECT_FALSE(none->header);
        EXPECT_TRUE(none->records.empty());
        auto all = store->load_changes(id, 6);
        EXPECT_TRUE(all->header);
        EXPECT_EQ(all->records.size(), id == 1 ? 3u : 0u);
    }
    // The split records take part in pushes as any others.
    auto pushed = store->push_changes(1, 7, vault_text("old1", 1, "m"), "{}", 9);
    ASSERT_TRUE(pushed.accepted);
    auto after = store->load_changes(1, 7);
    EXPECT_TRUE(after->records.empty());  // the same text as stored: nothing changed
    EXPECT_EQ(store->load_vault(2)->vault, spaced);

    // Opening it again changes nothing.
    store.reset();
    store = open_store(where, 1);
    EXPECT_EQ(store->load_vault(1)->vault, compact);
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordsMigration, ::testing::Values("sqlite", "postgres"));

}  // namespace
}  // namespace ferrolith
