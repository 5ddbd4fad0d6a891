/*
 * Holds the schema as SQL steps and brings a database from its recorded version up to the last
 * one. The version is the number of steps applied, so a step's position in the array is its
 * identity and the order must not change. Migrate() takes the write lock, reads the version,
 * passes the steps to ApplyMigrations() and records the result, with all of it in one transaction.
 * It has to run before statements that name these tables are prepared.
 */
#include "server/store/SqliteSchema.hpp"

#include <array>
#include <string>

#include "server/store/SchemaMigration.hpp"
#include "server/store/Store.hpp"

namespace tumbora::server::sqlite {
namespace {

// Never edit a migration that has shipped: append a new one.
constexpr std::array<const char*, 4> kMigrations = {
    // 1: accounts, user data, friends, recovery codes, mail outbox, realtime database tree.
    R"sql(
    CREATE TABLE accounts (
        player_id     TEXT PRIMARY KEY,
        custom_id     TEXT UNIQUE,
        email         TEXT UNIQUE,
        password_hash TEXT,
        social_id     TEXT UNIQUE,
        display_name  TEXT UNIQUE,
        created_at_ms INTEGER NOT NULL
    ) WITHOUT ROWID;
    CREATE TABLE user_data (
        player_id TEXT NOT NULL,
        key       TEXT NOT NULL,
        value     TEXT NOT NULL,
        is_public INTEGER NOT NULL,
        PRIMARY KEY (player_id, key)
    ) WITHOUT ROWID;
    CREATE TABLE friends (
        player_id TEXT NOT NULL,
        friend_id TEXT NOT NULL,
        UNIQUE (player_id, friend_id)
    );
    CREATE TABLE recovery_codes (
        player_id     TEXT PRIMARY KEY,
        code_hash     TEXT NOT NULL,
        expires_at_ms INTEGER NOT NULL
    ) WITHOUT ROWID;
    CREATE TABLE mail_outbox (
        id            INTEGER PRIMARY KEY AUTOINCREMENT,
        recipient     TEXT NOT NULL,
        subject       TEXT NOT NULL,
        body          TEXT NOT NULL,
        created_at_ms INTEGER NOT NULL
    );
    CREATE TABLE tree (
        path  TEXT PRIMARY KEY,
        value TEXT NOT NULL
    ) WITHOUT ROWID;
    )sql",
    // 2: the generation of an account's tickets and tokens.
    R"sql(
    ALTER TABLE accounts ADD COLUMN token_epoch INTEGER NOT NULL DEFAULT 0;
    )sql",
    // 3: display names compared by a key (normalised, case folded); the back-end fills it in.
    R"sql(
    ALTER TABLE accounts ADD COLUMN display_key TEXT;
    CREATE UNIQUE INDEX accounts_display_key ON accounts (display_key);
    )sql",
    // 4: the social network: its accounts, friendships, invitations to the game, shared links.
    R"sql(
    CREATE TABLE social_users (
        user_id        TEXT PRIMARY KEY,
        email          TEXT NOT NULL UNIQUE,
        password_hash  TEXT NOT NULL,
        name           TEXT NOT NULL,
        created_at_ms  INTEGER NOT NULL,
        plays_since_ms INTEGER NOT NULL DEFAULT 0
    ) WITHOUT ROWID;
    CREATE TABLE social_friendships (
        requester TEXT NOT NULL,
        addressee TEXT NOT NULL,
        accepted  INTEGER NOT NULL,
        since_ms  INTEGER NOT NULL,
        PRIMARY KEY (requester, addressee)
    );
    CREATE INDEX social_friendships_addressee ON social_friendships (addressee);
    CREATE TABLE social_app_requests (
        id            INTEGER PRIMARY KEY AUTOINCREMENT,
        from_id       TEXT NOT NULL,
        to_id         TEXT NOT NULL,
        message       TEXT NOT NULL,
        created_at_ms INTEGER NOT NULL
    );
    CREATE INDEX social_app_requests_to ON social_app_requests (to_id);
    CREATE TABLE social_posts (
        id            INTEGER PRIMARY KEY AUTOINCREMENT,
        user_id       TEXT NOT NULL,
        link          TEXT NOT NULL,
        title         TEXT NOT NULL,
        description   TEXT NOT NULL,
        picture       TEXT NOT NULL,
        created_at_ms INTEGER NOT NULL
    );
    CREATE INDEX social_posts_user ON social_posts (user_id);
    )sql",
};

}  // namespace

// Derived from the array, so appending a step raises it: four entries mean version 4.
int LatestSchemaVersion() {
    return static_cast<int>(kMigrations.size());
}

// The write lock is taken before the version is read. If two processes open the same old database,
// the second waits and then sees the version the first one recorded, instead of applying the same
// steps twice.
int Migrate(Connection& connection) {
    connection.Exec("BEGIN IMMEDIATE");
    return InMigrationTransaction(connection, [&] {
        // A new database has no such table yet, and the SELECT below could not even be prepared
        // without it.
        connection.Exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        // Stays 0 when the table is empty, which means that no step has been applied.
        int version = 0;
        {
            // The inner scope finalises this query before the steps alter the schema and before
            // the row it read is deleted.
            Statement read(connection, "SELECT version FROM schema_version");
            if (read.Step()) version = static_cast<int>(read.Int(0));
        }
        // The two callbacks tie the version logic to this connection: one runs a step's SQL, the
        // other records the version reached. With a stored version of 2, steps 3 and 4 (indexes 2
        // and 3) are the ones missing.
        return ApplyMigrations(
            version, kMigrations, [&](const char* sql) { connection.Exec(sql); },
            [&](int latest) {
                // The table has no key, so the old row is removed first to keep a single one.
                // Going from 2 to 4 deletes the row with 2 and inserts one with 4. As this happens
                // in the same transaction as the steps, a rollback undoes the schema changes and
                // the version together.
                connection.Exec("DELETE FROM schema_version");
                Statement write(connection, "INSERT INTO schema_version (version) VALUES (?1)");
                write.Bind(1, static_cast<std::int64_t>(latest)).Run();
            });
    });
}

}  // namespace tumbora::server::sqlite
