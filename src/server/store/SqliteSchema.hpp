#pragma once
// The SQLite schema as an ordered list of migrations; the database records the version it has
// reached in schema_version and is brought up to date when a store opens it.
#include "server/store/Sqlite.hpp"

namespace tumbora::server::sqlite {

int LatestSchemaVersion();
// Applies the missing migrations in one transaction; returns the version now in force. Throws
// StoreFailure for a database written by a newer program.
int Migrate(Connection& connection);

}  // namespace tumbora::server::sqlite
