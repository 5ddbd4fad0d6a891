#pragma once
// What both stores do to bring a database's schema up to date, whatever the database: refuse a
// schema newer than the program, run the migrations it lacks in order, and undo everything of
// the transaction when one fails.
#include <cstddef>
#include <span>
#include <string>

#include "server/store/Store.hpp"

namespace tumbora::server {

// Runs `steps` on `connection` inside the transaction it has begun: COMMIT after them, ROLLBACK
// and the first error again when they throw.
template <class Connection, class Steps>
auto InMigrationTransaction(Connection& connection, Steps steps) {
    try {
        auto result = steps();
        connection.Exec("COMMIT");
        return result;
    } catch (...) {
        try {
            connection.Exec("ROLLBACK");
        } catch (const StoreFailure&) {  // the first error is the one worth reporting
        }
        throw;
    }
}

// Runs the migrations after `version` and gives the version reached (every migration's).
// `exec` runs one migration's SQL; `setVersion` records the new version when it changed.
template <class Exec, class SetVersion>
int ApplyMigrations(int version, std::span<const char* const> migrations, Exec exec,
                    SetVersion setVersion) {
    const int latest = static_cast<int>(migrations.size());
    if (version > latest) {
        throw StoreFailure("the database has schema version " + std::to_string(version) +
                           ", newer than this program's " + std::to_string(latest));
    }
    for (int v = version; v < latest; ++v)
        exec(migrations[static_cast<std::size_t>(v)]);
    if (version != latest) setVersion(latest);
    return latest;
}

}  // namespace tumbora::server
