/*
 * Chooses PostgreSQL or SQLite by the prefix of the location, with one shared test so that opening
 * the store and naming its file agree.
 */
#include "app/open_store.h"

#include "store/postgres/postgres_store.h"
#include "store/sqlite/sqlite_store.h"

namespace ferrolith {

bool is_postgres_location(const std::string& location) {
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::string sqlite_path(const std::string& location) {
    if (is_postgres_location(location)) return {};
    // "sqlite:" is seven characters long, so "sqlite:./a.db" gives "./a.db"; a bare path comes
    // back unchanged.
    return location.rfind("sqlite:", 0) == 0 ? location.substr(7) : location;
}

std::unique_ptr<Store> open_store(const std::string& location, std::size_t connections) {
    auto starts = [&](const char* prefix) { return location.rfind(prefix, 0) == 0; };
    if (is_postgres_location(location)) return open_postgres_store(location, connections);
    if (starts("sqlite:")) {
        std::string path = location.substr(7);
        if (path.empty()) throw StoreError("the SQLite database path is empty");
        return open_sqlite_store(path, connections);
    }
    if (location.find("://") != std::string::npos) {
        throw StoreError("unsupported database location (use sqlite:PATH or postgresql://...)");
    }
    return open_sqlite_store(location, connections);
}

}  // namespace ferrolith
