// The numbered migrations of each backend, compiled in from src/store/sql/<backend>/NNN_*.sql.
#pragma once

#include <vector>

namespace ferrolith {

struct Migration {
    int number;
    const char* name;
    const char* sql;
};

const std::vector<Migration>& sqlite_migrations();
const std::vector<Migration>& postgres_migrations();

}  // namespace ferrolith
