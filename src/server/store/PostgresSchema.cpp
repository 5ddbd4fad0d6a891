#include "server/store/PostgresSchema.hpp"

#include <array>
#include <string>

#include "server/store/SchemaMigration.hpp"
#include "server/store/Store.hpp"

namespace tumbora::server::postgres {
namespace {

// Never edit a migration that has shipped: append a new one.
constexpr std::array<const char*, 4> kMigrations = {
    // 1: accounts, user data, friends, recovery codes, mail outbox, realtime database tree.
    R"sql(
    CREATE TABLE accounts (
        player_id     BYTEA PRIMARY KEY,
        custom_id     BYTEA UNIQUE,
        email         BYTEA UNIQUE,
        password_hash BYTEA,
        social_id     BYTEA UNIQUE,
        display_name  BYTEA UNIQUE,
        created_at_ms BIGINT NOT NULL
    );
    CREATE TABLE user_data (
        player_id BYTEA NOT NULL,
        key       BYTEA NOT NULL,
        value     BYTEA NOT NULL,
        is_public BIGINT NOT NULL,
        PRIMARY KEY (player_id, key)
    );
    CREATE TABLE friends (
        id        BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
        player_id BYTEA NOT NULL,
        friend_id BYTEA NOT NULL,
        UNIQUE (player_id, friend_id)
    );
    CREATE TABLE recovery_codes (
        player_id     BYTEA PRIMARY KEY,
        code_hash     BYTEA NOT NULL,
        expires_at_ms BIGINT NOT NULL
    );
    CREATE TABLE mail_outbox (
        id            BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
        recipient     BYTEA NOT NULL,
        subject       BYTEA NOT NULL,
        body          BYTEA NOT NULL,
        created_at_ms BIGINT NOT NULL
    );
    CREATE TABLE tree (
        path  BYTEA PRIMARY KEY,
        value BYTEA NOT NULL
    );
    )sql",
    // 2: the generation of an account's tickets and tokens.
    R"sql(
    ALTER TABLE accounts ADD COLUMN token_epoch BIGINT NOT NULL DEFAULT 0;
    )sql",
    // 3: display names compared by a key (normalised, case folded); the back-end fills it in.
    R"sql(
    ALTER TABLE accounts ADD COLUMN display_key BYTEA;
    CREATE UNIQUE INDEX accounts_display_key ON accounts (display_key);
    )sql",
    // 4: the social network: its accounts, friendships, invitations to the game, shared links.
    R"sql(
    CREATE TABLE social_users (
        user_id        BYTEA PRIMARY KEY,
        email          BYTEA NOT NULL UNIQUE,
        password_hash  BYTEA NOT NULL,
        name           BYTEA NOT NULL,
        created_at_ms  BIGINT NOT NULL,
        plays_since_ms BIGINT NOT NULL DEFAULT 0
    );
    CREATE TABLE social_friendships (
        id        BIGINT GENERATED ALWAYS AS IDENTITY,
        requester BYTEA NOT NULL,
        addressee BYTEA NOT NULL,
        accepted  BIGINT NOT NULL,
        since_ms  BIGINT NOT NULL,
        PRIMARY KEY (requester, addressee)
    );
    CREATE INDEX social_friendships_addressee ON social_friendships (addressee);
    CREATE TABLE social_app_requests (
        id            BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
        from_id       BYTEA NOT NULL,
        to_id         BYTEA NOT NULL,
        message       BYTEA NOT NULL,
        created_at_ms BIGINT NOT NULL
    );
    CREATE INDEX social_app_requests_to ON social_app_requests (to_id);
    CREATE TABLE social_posts (
        id            BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
        user_id       BYTEA NOT NULL,
        link          BYTEA NOT NULL,
        title         BYTEA NOT NULL,
        description   BYTEA NOT NULL,
        picture       BYTEA NOT NULL,
        created_at_ms BIGINT NOT NULL
    );
    CREATE INDEX social_posts_user ON social_posts (user_id);
    )sql",
};

// Any fixed number, the same in every node: the key of the migration lock.
constexpr const char* kLockMigrations = "SELECT pg_advisory_xact_lock(7350001)";

}  // namespace

int LatestSchemaVersion() {
    return static_cast<int>(kMigrations.size());
}

int Migrate(Connection& connection) {
    connection.Begin("BEGIN");
    return InMigrationTransaction(connection, [&] {
        connection.Prepare("lock_migrations", kLockMigrations, {});
        connection.Run("lock_migrations", {});
        connection.Exec("CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)");
        connection.Prepare("schema_version", "SELECT version FROM schema_version", {});
        int version = 0;
        {
            const Result read = connection.Run("schema_version", {});
            if (read.Rows() > 0) version = static_cast<int>(read.Int(0, 0));
        }
        return ApplyMigrations(
            version, kMigrations, [&](const char* sql) { connection.Exec(sql); },
            [&](int latest) {
                connection.Exec("DELETE FROM schema_version");
                connection.Prepare("set_schema_version",
                                   "INSERT INTO schema_version (version) VALUES ($1)", {Type::Int});
                connection.Run("set_schema_version", Params().Add(std::int64_t{latest}));
            });
    });
}

}  // namespace tumbora::server::postgres
