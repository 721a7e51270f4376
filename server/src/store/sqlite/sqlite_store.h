// SQLite storage: one database file in WAL mode. Every write is committed with
// synchronous=FULL before it is acknowledged (pushes arriving together share one commit),
// so a push acknowledged to a client survives a killed process and a power cut alike.
#pragma once

#include "store/store.h"

#include <memory>
#include <string>

namespace ferrolith {

std::unique_ptr<Store> open_sqlite_store(const std::string& path, std::size_t connections);

}  // namespace ferrolith
