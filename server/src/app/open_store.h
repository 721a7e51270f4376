// Chooses the storage backend from the database setting.
#pragma once

#include "store/store.h"

#include <memory>
#include <string>

namespace ferrolith {

// "sqlite:PATH", a bare path, or "postgresql://..." / "postgres://...". Runs the migrations.
// Throws StoreError with a readable message when the database cannot be opened.
std::unique_ptr<Store> open_store(const std::string& location, std::size_t connections);

bool is_postgres_location(const std::string& location);
// The file of a SQLite location; empty for PostgreSQL.
std::string sqlite_path(const std::string& location);

}  // namespace ferrolith
