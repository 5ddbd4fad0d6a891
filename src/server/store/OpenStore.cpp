/*
 * Picks the store implementation from the form of the location string, with the same test for
 * opening and for describing, so a log line names the kind of store that OpenStore would choose.
 */
#include "server/store/OpenStore.hpp"

#include "server/store/Postgres.hpp"
#include "server/store/PostgresStore.hpp"
#include "server/store/SqliteStore.hpp"

namespace tumbora::server {

std::unique_ptr<Store> OpenStore(const std::string& location) {
    if (postgres::IsConnectionString(location))
        return std::make_unique<PostgresStore>(PostgresStoreOptions{.conninfo = location});
    return std::make_unique<SqliteStore>(SqliteStoreOptions{.path = location});
}

std::string DescribeStoreLocation(const std::string& location) {
    if (postgres::IsConnectionString(location))
        return "PostgreSQL " + postgres::DescribeConnection(location);
    return "SQLite " + location;
}

}  // namespace tumbora::server
