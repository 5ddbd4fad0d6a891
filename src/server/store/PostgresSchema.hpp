#pragma once
// The PostgreSQL schema as an ordered list of migrations, the same tables as SQLite's. Text is
// kept as bytea: values arrive as the services received them (NUL bytes included) and paths
// compare byte by byte whatever the database's collation.
#include "server/store/Postgres.hpp"

namespace tumbora::server::postgres {

int LatestSchemaVersion();
// Applies the missing migrations in one transaction, holding a lock so that nodes starting
// together migrate one after the other; returns the version now in force. Throws StoreFailure
// for a database written by a newer program.
int Migrate(Connection& connection);

}  // namespace tumbora::server::postgres
