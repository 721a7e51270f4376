// PostgreSQL storage, for deployments where several server processes share one database.
// Every operation is a single statement (or one short transaction), so processes need no
// coordination beyond what PostgreSQL's row locks give.
#pragma once

#include "store/store.h"

#include <memory>
#include <string>

namespace ferrolith {

std::unique_ptr<Store> open_postgres_store(const std::string& conninfo, std::size_t connections);

}  // namespace ferrolith
