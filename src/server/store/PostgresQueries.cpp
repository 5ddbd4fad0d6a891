/*
 * Holds the PostgreSQL statements of the store and the code that binds records to them and reads
 * rows back. The constructor prepares the whole table of definitions on the connection; after
 * that, methods refer to statements by name, add parameters in $1, $2 order and read columns by
 * position, so SQL, parameter types and reading code must change together. The data methods open
 * no transaction themselves: a caller brackets them with BeginRead and EndRead, or with BeginWrite
 * and Commit or Rollback, and can put savepoints around single writes.
 */
#include "server/store/PostgresQueries.hpp"

#include "server/store/TreePaths.hpp"

namespace tumbora::server::postgres {
namespace {

// The order is shared with ReadAccount, which reads by position, and with insert_account, whose $1
// to $9 follow it. Counted from zero, created_at_ms is column 6 and display_key column 8, so a
// column added in the middle shifts both.
#define TUMBORA_ACCOUNT_COLUMNS                                                            \
    "player_id, custom_id, email, password_hash, social_id, display_name, created_at_ms, " \
    "token_epoch, display_key"

// FindSocialUser reads these by position and InsertSocialUser binds them in this order, so all
// three change together.
#define TUMBORA_SOCIAL_COLUMNS "user_id, email, password_hash, name, created_at_ms, plays_since_ms"

// The pointers refer to string literals, which live as long as the program.
struct Definition {
    const char* name;
    const char* sql;
    std::vector<Type> params;
};

// Built on the first call and shared by every Queries object. The `params` list must match the
// placeholders in number and type, because Prepare declares those types to the server and Run
// binds values in the same order. A name beginning with find_ also tells the constructor to append
// the row lock, so only a SELECT that may carry FOR UPDATE should have that prefix.
const std::vector<Definition>& Definitions() {
    using enum Type;
    // Each ON CONFLICT that names columns needs a unique index over exactly those columns, or the
    // server refuses to prepare the statement. Statements ending in RETURNING id give back one row
    // with the new id. Flags such as is_public and accepted are bound as bigint, 0 or 1, since
    // Bytes and Int are the only parameter types.
    static const std::vector<Definition> all = {
        {"find_player_id",
         "SELECT " TUMBORA_ACCOUNT_COLUMNS " FROM accounts WHERE player_id = $1",
         {Bytes}},
        {"find_custom_id",
         "SELECT " TUMBORA_ACCOUNT_COLUMNS " FROM accounts WHERE custom_id = $1",
         {Bytes}},
        {"find_email",
         "SELECT " TUMBORA_ACCOUNT_COLUMNS " FROM accounts WHERE email = $1",
         {Bytes}},
        {"find_social_id",
         "SELECT " TUMBORA_ACCOUNT_COLUMNS " FROM accounts WHERE social_id = $1",
         {Bytes}},
        {"find_display_name",
         "SELECT " TUMBORA_ACCOUNT_COLUMNS " FROM accounts WHERE display_key = $1",
         {Bytes}},
        {"without_display_key",
         "SELECT " TUMBORA_ACCOUNT_COLUMNS
         " FROM accounts WHERE display_name IS NOT NULL AND display_key IS NULL LIMIT $1",
         {Int}},
        {"insert_account",
         "INSERT INTO accounts (" TUMBORA_ACCOUNT_COLUMNS
         ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
         {Bytes, Bytes, Bytes, Bytes, Bytes, Bytes, Int, Int, Bytes}},
        {"update_account",
         "UPDATE accounts SET custom_id = $2, email = $3, password_hash = $4, social_id = $5, "
         "display_name = $6, "
         "token_epoch = $7, display_key = $8 WHERE player_id = $1",
         {Bytes, Bytes, Bytes, Bytes, Bytes, Bytes, Int, Bytes}},
        {"token_epochs", "SELECT player_id, token_epoch FROM accounts WHERE token_epoch > 0", {}},
        {"user_data", "SELECT key, value, is_public FROM user_data WHERE player_id = $1", {Bytes}},
        {"user_data_count", "SELECT count(*) FROM user_data WHERE player_id = $1", {Bytes}},
        {"put_user_data",
         "INSERT INTO user_data (player_id, key, value, is_public) VALUES ($1, $2, $3, $4) "
         "ON CONFLICT (player_id, key) DO UPDATE SET value = excluded.value, is_public = "
         "excluded.is_public",
         {Bytes, Bytes, Bytes, Int}},
        {"friends", "SELECT friend_id FROM friends WHERE player_id = $1 ORDER BY id", {Bytes}},
        {"add_friend",
         "INSERT INTO friends (player_id, friend_id) VALUES ($1, $2) ON CONFLICT DO NOTHING",
         {Bytes, Bytes}},
        {"remove_friend",
         "DELETE FROM friends WHERE player_id = $1 AND friend_id = $2",
         {Bytes, Bytes}},
        {"recovery",
         "SELECT player_id, code_hash, expires_at_ms FROM recovery_codes WHERE player_id = $1",
         {Bytes}},
        {"put_recovery",
         "INSERT INTO recovery_codes (player_id, code_hash, expires_at_ms) VALUES ($1, $2, $3) "
         "ON CONFLICT (player_id) DO UPDATE SET code_hash = excluded.code_hash, expires_at_ms = "
         "excluded.expires_at_ms",
         {Bytes, Bytes, Int}},
        {"delete_recovery", "DELETE FROM recovery_codes WHERE player_id = $1", {Bytes}},
        {"mails",
         "SELECT id, recipient, subject, body, created_at_ms FROM mail_outbox WHERE id > $1 ORDER "
         "BY id LIMIT $2",
         {Int, Int}},
        {"add_mail",
         "INSERT INTO mail_outbox (recipient, subject, body, created_at_ms) VALUES ($1, $2, $3, "
         "$4) RETURNING id",
         {Bytes, Bytes, Bytes, Int}},
        {"tree_exact", "SELECT path, value FROM tree WHERE path = $1", {Bytes}},
        {"tree_under",
         "SELECT path, value FROM tree WHERE path > $1 AND path < $2 ORDER BY path",
         {Bytes, Bytes}},
        {"tree_all", "SELECT path, value FROM tree ORDER BY path", {}},
        {"tree_count_under",
         "SELECT count(*) FROM tree WHERE path = $1 OR (path > $2 AND path < $3)",
         {Bytes, Bytes, Bytes}},
        {"tree_count_all", "SELECT count(*) FROM tree", {}},
        {"tree_delete_exact", "DELETE FROM tree WHERE path = $1", {Bytes}},
        {"tree_delete_under", "DELETE FROM tree WHERE path > $1 AND path < $2", {Bytes, Bytes}},
        {"tree_delete_all", "DELETE FROM tree", {}},
        {"tree_insert", "INSERT INTO tree (path, value) VALUES ($1, $2)", {Bytes, Bytes}},
        {"lock_tree", "SELECT pg_advisory_xact_lock(7350002)", {}},
        {"delete_mail", "DELETE FROM mail_outbox WHERE id = $1", {Int}},
        {"find_social_user_id",
         "SELECT " TUMBORA_SOCIAL_COLUMNS " FROM social_users WHERE user_id = $1",
         {Bytes}},
        {"find_social_email",
         "SELECT " TUMBORA_SOCIAL_COLUMNS " FROM social_users WHERE email = $1",
         {Bytes}},
        {"insert_social_user",
         "INSERT INTO social_users (" TUMBORA_SOCIAL_COLUMNS ") VALUES ($1, $2, $3, $4, $5, $6)",
         {Bytes, Bytes, Bytes, Bytes, Int, Int}},
        {"update_social_user",
         "UPDATE social_users SET email = $2, password_hash = $3, name = $4, plays_since_ms = $5 "
         "WHERE user_id = $1",
         {Bytes, Bytes, Bytes, Bytes, Int}},
        {"social_friendships",
         "SELECT requester, addressee, accepted, since_ms FROM social_friendships WHERE "
         "requester = $1 OR addressee = $1 ORDER BY id",
         {Bytes}},
        {"put_social_friendship",
         "INSERT INTO social_friendships (requester, addressee, accepted, since_ms) VALUES ($1, "
         "$2, $3, $4) ON CONFLICT (requester, addressee) DO UPDATE SET accepted = "
         "excluded.accepted, since_ms = excluded.since_ms",
         {Bytes, Bytes, Int, Int}},
        {"social_app_requests",
         "SELECT id, from_id, to_id, message, created_at_ms FROM social_app_requests WHERE to_id "
         "= $1 ORDER BY id",
         {Bytes}},
        {"add_social_app_request",
         "INSERT INTO social_app_requests (from_id, to_id, message, created_at_ms) VALUES ($1, "
         "$2, $3, $4) RETURNING id",
         {Bytes, Bytes, Bytes, Int}},
        {"social_posts",
         "SELECT id, user_id, link, title, description, picture, created_at_ms FROM social_posts "
         "WHERE user_id = $1 ORDER BY id",
         {Bytes}},
        {"add_social_post",
         "INSERT INTO social_posts (user_id, link, title, description, picture, created_at_ms) "
         "VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
         {Bytes, Bytes, Bytes, Bytes, Bytes, Int}},
    };
    return all;
}

// A write reads an account to change it: the row stays locked until the batch commits, so a
// write on another node waits and then reads the changed row instead of overwriting it.
constexpr const char* kLockedSuffix = " FOR UPDATE";

#undef TUMBORA_ACCOUNT_COLUMNS
#undef TUMBORA_SOCIAL_COLUMNS

// The seventh member is left empty in the braces and the display key is assigned afterwards, so
// from there on column numbers trail member positions by one: column 6 fills the eighth member.
// NULL columns come back as "", which AccountParams turns into NULL again on writing.
AccountRecord ReadAccount(const Result& r, int row = 0) {
    AccountRecord a{r.Bytes(row, 0),
                    r.Bytes(row, 1),
                    r.Bytes(row, 2),
                    r.Bytes(row, 3),
                    r.Bytes(row, 4),
                    r.Bytes(row, 5),
                    {},
                    r.Int(row, 6),
                    r.Int(row, 7)};
    a.displayKey = r.Bytes(row, 8);
    return a;
}

// The display name is looked up through display_key, not display_name, so the caller must pass the
// value in the form stored there. That case leaves the switch and uses the final return, which
// also covers values outside the enumeration.
const char* FindStatement(AccountKey by) {
    switch (by) {
        case AccountKey::PlayerId:
            return "find_player_id";
        case AccountKey::CustomId:
            return "find_custom_id";
        case AccountKey::Email:
            return "find_email";
        case AccountKey::SocialId:
            return "find_social_id";
        case AccountKey::DisplayName:
            break;
    }
    return "find_display_name";
}

// Appends instead of replacing, so Tree can gather two results in one list.
void CollectLeaves(const Result& r, std::vector<TreeLeaf>& into) {
    for (int i = 0; i < r.Rows(); ++i)
        into.push_back(TreeLeaf{r.Bytes(i, 0), r.Bytes(i, 1)});
}

}  // namespace

// The server checks each statement against the tables while preparing it, so the schema must exist
// before this runs.
Queries::Queries(Connection& c, Role role) : connection_(c) {
    for (const auto& d : Definitions()) {
        // Only a writer locks what it finds. For other roles the suffix has to stay off, because
        // PostgreSQL refuses FOR UPDATE in a read-only transaction such as the one BeginRead
        // starts.
        const bool lock = role == Role::Writer && std::string_view(d.name).rfind("find_", 0) == 0;
        c.Prepare(d.name, lock ? std::string(d.sql) + kLockedSuffix : d.sql, d.params);
    }
}

// REPEATABLE READ gives all statements of the transaction one snapshot, so results gathered by
// several statements, as in Tree, agree with each other.
void Queries::BeginRead() {
    connection_.Begin("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY");
}

// Takes the database's default isolation level. Under PostgreSQL's usual READ COMMITTED each
// statement sees what was committed before it began, so a write that has waited for a lock goes on
// with the other node's changes in view.
void Queries::BeginWrite() {
    connection_.Begin("BEGIN");
}

// Nothing was written, so a failure here needs none of the doubt that Commit adds to its message.
void Queries::EndRead() {
    connection_.Exec("COMMIT");
}

void Queries::Commit() {
    try {
        connection_.Exec("COMMIT");
    } catch (const StoreFailure& e) {
        // While the connection still stands, the server has given a definite answer and the error
        // is passed on unchanged. If it was lost, the COMMIT may have taken effect before the
        // reply went missing, so a caller must not assume the writes are absent.
        if (!connection_.Lost()) throw;
        throw StoreFailure(std::string(e.what()) +
                           " (whether the writes were committed is not known)");
    }
}

// Swallows errors so that it can be called while another failure is being handled without
// replacing it. A lost connection needs no undo, since the server drops an unfinished transaction
// by itself.
void Queries::Rollback() {
    try {
        connection_.Exec("ROLLBACK");
    } catch (const std::exception&) {  // nothing left to undo, or the connection is gone
    }
}

// One fixed name is enough because each savepoint is released before the next write sets its own.
void Queries::Savepoint() {
    connection_.Exec("SAVEPOINT one_write");
}

void Queries::ReleaseSavepoint() {
    connection_.Exec("RELEASE SAVEPOINT one_write");
}

// ROLLBACK TO undoes the work but keeps the savepoint, so it is released as well; otherwise each
// failed write would leave one more open until the commit. After a failed statement PostgreSQL
// rejects further work until such a rollback, so this is also what lets the next write run.
void Queries::RollbackToSavepoint() {
    connection_.Exec("ROLLBACK TO SAVEPOINT one_write");
    connection_.Exec("RELEASE SAVEPOINT one_write");
}

// On a writer's connection the row found stays locked until the transaction ends, so it can be
// changed and passed to UpdateAccount without another node writing in between.
std::optional<AccountRecord> Queries::FindAccount(AccountKey by, std::string_view value) {
    // Absent ids and names are stored as NULL, so an empty value identifies nobody and the query
    // is saved.
    if (value.empty()) return std::nullopt;
    const Result r = Run(FindStatement(by), Params().Add(value));
    if (r.Rows() == 0) return std::nullopt;
    return ReadAccount(r);
}

// Binds $1 to $6, the part that insert_account and update_account have in common; each caller adds
// the rest in its own order. Optional fields become NULL when empty, so many accounts can lack an
// email without clashing on a unique column.
Params Queries::AccountParams(const AccountRecord& a) {
    Params p;
    p.Add(a.playerId).AddOrNull(a.customId).AddOrNull(a.email).AddOrNull(a.passwordHash);
    p.AddOrNull(a.socialId).AddOrNull(a.displayName);
    return p;
}

void Queries::InsertAccount(const AccountRecord& account) {
    Run("insert_account", AccountParams(account)
                              .Add(account.createdAtMs)
                              .Add(account.tokenEpoch)
                              .AddOrNull(account.displayKey));
}

// The creation time is not written, which is why token_epoch is $7 here but $8 in the insert. An
// unknown player id changes no row and raises no error.
void Queries::UpdateAccount(const AccountRecord& account) {
    Run("update_account",
        AccountParams(account).Add(account.tokenEpoch).AddOrNull(account.displayKey));
}

// Finds accounts that have a display name but no key yet. Once the key is stored an account no
// longer matches, so repeated calls with a small limit work through them all. The order is not
// defined, and the rows are not locked even for a writer.
std::vector<AccountRecord> Queries::AccountsWithoutDisplayKey(std::size_t limit) {
    const Result r = Run("without_display_key", Params().Add(static_cast<std::int64_t>(limit)));
    std::vector<AccountRecord> accounts;
    for (int i = 0; i < r.Rows(); ++i)
        accounts.push_back(ReadAccount(r, i));
    return accounts;
}

// Leaves out accounts whose epoch is still 0, so a player missing from the list has epoch 0 or
// does not exist.
std::vector<std::pair<std::string, std::int64_t>> Queries::TokenEpochs() {
    const Result r = Run("token_epochs", Params());
    std::vector<std::pair<std::string, std::int64_t>> epochs;
    for (int i = 0; i < r.Rows(); ++i)
        epochs.emplace_back(r.Bytes(i, 0), r.Int(i, 1));
    return epochs;
}

StoredUserData Queries::UserData(std::string_view playerId) {
    const Result r = Run("user_data", Params().Add(playerId));
    StoredUserData data;
    for (int i = 0; i < r.Rows(); ++i)
        data.emplace(r.Bytes(i, 0), StoredValue{r.Bytes(i, 1), r.Int(i, 2) != 0});
    return data;
}

// count(*) gives one row even for an unknown player, so row 0 can be read without a check, and its
// bigint has the width Int demands.
std::size_t Queries::UserDataCount(std::string_view playerId) {
    return static_cast<std::size_t>(Run("user_data_count", Params().Add(playerId)).Int(0, 0));
}

// Writing an existing key replaces both the value and the public flag, so the caller must pass the
// flag it wants to keep.
void Queries::PutUserData(std::string_view playerId, std::string_view key,
                          const StoredValue& value) {
    Run("put_user_data",
        Params().Add(playerId).Add(key).Add(value.value).Add(std::int64_t{value.isPublic ? 1 : 0}));
}

// Ordered by row id, so friends keep a stable order from one call to the next.
std::vector<std::string> Queries::Friends(std::string_view playerId) {
    const Result r = Run("friends", Params().Add(playerId));
    std::vector<std::string> ids;
    for (int i = 0; i < r.Rows(); ++i)
        ids.push_back(r.Bytes(i, 0));
    return ids;
}

// A pair that already exists is skipped by ON CONFLICT DO NOTHING and touches no row, so the
// result is false instead of an error. Only the row from playerId to friendId is added, not the
// reverse one.
bool Queries::AddFriend(std::string_view playerId, std::string_view friendId) {
    return Run("add_friend", Params().Add(playerId).Add(friendId)).Affected() > 0;
}

// False when there was no such pair. As with adding, only this direction is affected.
bool Queries::RemoveFriend(std::string_view playerId, std::string_view friendId) {
    return Run("remove_friend", Params().Add(playerId).Add(friendId)).Affected() > 0;
}

// An expired code is returned like any other; its expiry time is part of the record for the caller
// to compare.
std::optional<RecoveryRecord> Queries::Recovery(std::string_view playerId) {
    const Result r = Run("recovery", Params().Add(playerId));
    if (r.Rows() == 0) return std::nullopt;
    return RecoveryRecord{r.Bytes(0, 0), r.Bytes(0, 1), r.Int(0, 2)};
}

// A player has at most one code: storing a new one overwrites the old hash and expiry.
void Queries::PutRecovery(const RecoveryRecord& rec) {
    Run("put_recovery", Params().Add(rec.playerId).Add(rec.codeHash).Add(rec.expiresAtMs));
}

void Queries::DeleteRecovery(std::string_view playerId) {
    Run("delete_recovery", Params().Add(playerId));
}

// Pages by id: with mails 4, 5 and 9 stored, afterId 4 and limit 1 return mail 5, and passing 5
// next returns 9. Deleting mails between calls does not shift the pages.
std::vector<MailRecord> Queries::Mails(std::int64_t afterId, std::size_t limit) {
    const Result r = Run("mails", Params().Add(afterId).Add(static_cast<std::int64_t>(limit)));
    std::vector<MailRecord> mails;
    for (int i = 0; i < r.Rows(); ++i) {
        mails.push_back(
            MailRecord{r.Int(i, 0), r.Bytes(i, 1), r.Bytes(i, 2), r.Bytes(i, 3), r.Int(i, 4)});
    }
    return mails;
}

// The id in the record is ignored; the database assigns one and it is returned.
std::int64_t Queries::AddMail(const MailRecord& m) {
    return Run("add_mail", Params().Add(m.recipient).Add(m.subject).Add(m.body).Add(m.createdAtMs))
        .Int(0, 0);
}

// An empty path means the whole tree. Otherwise the node's own leaf, if there is one, comes before
// the leaves below it, which are sorted by path. Nothing stored gives an empty list, so the caller
// cannot tell a missing node from one without leaves.
std::vector<TreeLeaf> Queries::Tree(std::string_view path) {
    std::vector<TreeLeaf> leaves;
    if (path.empty()) {
        CollectLeaves(Run("tree_all", {}), leaves);
        return leaves;
    }
    CollectLeaves(Run("tree_exact", Params().Add(path)), leaves);
    // Both bounds are exclusive and the node's own path is not part of this range, hence the
    // separate exact query before it.
    CollectLeaves(
        Run("tree_under", Params().Add(SubtreeLowerBound(path)).Add(SubtreeUpperBound(path))),
        leaves);
    return leaves;
}

// Counts the same rows Tree would return, in one statement: the exact path is $1 and the bounds
// are $2 and $3.
std::size_t Queries::TreeLeafCount(std::string_view path) {
    const Result r =
        path.empty()
            ? Run("tree_count_all", {})
            : Run("tree_count_under",
                  Params().Add(path).Add(SubtreeLowerBound(path)).Add(SubtreeUpperBound(path)));
    return static_cast<std::size_t>(r.Int(0, 0));
}

// Clears everything the new node would clash with and then inserts its leaves, so an empty
// `leaves` simply deletes the node. The lock belongs to the transaction and is held until it ends,
// so a long batch keeps tree writes on other nodes waiting.
void Queries::ReplaceTree(std::string_view path, const std::vector<TreeLeaf>& leaves) {
    // Tree writes of all nodes take turns: two replacing the same node at once would otherwise
    // each miss the other's new leaves, or collide on them.
    Run("lock_tree", {});
    if (path.empty()) {
        Run("tree_delete_all", {});
    } else {
        // A scalar at an ancestor would hide the new node: a node is either a leaf or has children.
        for (std::string_view ancestor : AncestorPaths(path))
            Run("tree_delete_exact", Params().Add(ancestor));
        // The old leaf and the old children both go, because the node may change from one kind to
        // the other. This has to precede the inserts, which have no conflict clause to replace an
        // existing row.
        Run("tree_delete_exact", Params().Add(path));
        Run("tree_delete_under",
            Params().Add(SubtreeLowerBound(path)).Add(SubtreeUpperBound(path)));
    }
    // Paths are stored as given, not joined to `path`, so each leaf must carry its full path.
    for (const auto& leaf : leaves)
        Run("tree_insert", Params().Add(leaf.path).Add(leaf.json));
}

// Deleting an id that is already gone is not an error.
void Queries::DeleteMail(std::int64_t id) {
    Run("delete_mail", Params().Add(id));
}

// Any key other than Email searches by user id. As with accounts, a writer's connection locks the
// row until the transaction ends.
std::optional<SocialUserRecord> Queries::FindSocialUser(SocialUserKey by, std::string_view value) {
    if (value.empty()) return std::nullopt;
    const Result r = Run(by == SocialUserKey::Email ? "find_social_email" : "find_social_user_id",
                         Params().Add(value));
    if (r.Rows() == 0) return std::nullopt;
    return SocialUserRecord{r.Bytes(0, 0), r.Bytes(0, 1), r.Bytes(0, 2),
                            r.Bytes(0, 3), r.Int(0, 4),   r.Int(0, 5)};
}

// Uses Add throughout, so an empty field is stored as empty bytes and not as NULL, unlike the
// optional fields of an account.
void Queries::InsertSocialUser(const SocialUserRecord& u) {
    Run("insert_social_user", Params()
                                  .Add(u.userId)
                                  .Add(u.email)
                                  .Add(u.passwordHash)
                                  .Add(u.name)
                                  .Add(u.createdAtMs)
                                  .Add(u.playsSinceMs));
}

// The creation time stays as inserted, and plays_since_ms therefore binds to $5 here, not $6.
void Queries::UpdateSocialUser(const SocialUserRecord& u) {
    Run("update_social_user",
        Params().Add(u.userId).Add(u.email).Add(u.passwordHash).Add(u.name).Add(u.playsSinceMs));
}

// Returns rows in which the user stands on either side, accepted or still pending, so the caller
// must look at requester, addressee and the flag to tell them apart.
std::vector<SocialFriendshipRecord> Queries::SocialFriendships(std::string_view userId) {
    const Result r = Run("social_friendships", Params().Add(userId));
    std::vector<SocialFriendshipRecord> out;
    for (int i = 0; i < r.Rows(); ++i)
        out.push_back(
            SocialFriendshipRecord{r.Bytes(i, 0), r.Bytes(i, 1), r.Int(i, 2) != 0, r.Int(i, 3)});
    return out;
}

// The key is the ordered pair: putting the same requester and addressee again updates the flag and
// the time, while the swapped pair makes a second row.
void Queries::PutSocialFriendship(const SocialFriendshipRecord& f) {
    Run("put_social_friendship", Params()
                                     .Add(f.requester)
                                     .Add(f.addressee)
                                     .Add(std::int64_t{f.accepted ? 1 : 0})
                                     .Add(f.sinceMs));
}

// Lists what was sent to the user, oldest id first; what the user sent to others is not included.
std::vector<SocialAppRequestRecord> Queries::SocialAppRequests(std::string_view toId) {
    const Result r = Run("social_app_requests", Params().Add(toId));
    std::vector<SocialAppRequestRecord> out;
    for (int i = 0; i < r.Rows(); ++i)
        out.push_back(SocialAppRequestRecord{r.Int(i, 0), r.Bytes(i, 1), r.Bytes(i, 2),
                                             r.Bytes(i, 3), r.Int(i, 4)});
    return out;
}

// Each call adds a row, so sending the same message twice gives two requests with different ids.
std::int64_t Queries::AddSocialAppRequest(const SocialAppRequestRecord& q) {
    return Run("add_social_app_request",
               Params().Add(q.fromId).Add(q.toId).Add(q.message).Add(q.createdAtMs))
        .Int(0, 0);
}

std::vector<SocialPostRecord> Queries::SocialPosts(std::string_view userId) {
    const Result r = Run("social_posts", Params().Add(userId));
    std::vector<SocialPostRecord> out;
    for (int i = 0; i < r.Rows(); ++i)
        out.push_back(SocialPostRecord{r.Int(i, 0), r.Bytes(i, 1), r.Bytes(i, 2), r.Bytes(i, 3),
                                       r.Bytes(i, 4), r.Bytes(i, 5), r.Int(i, 6)});
    return out;
}

// The id comes from RETURNING, so the one in the record is not used. Optional texts left empty are
// stored as empty bytes and read back as "".
std::int64_t Queries::AddSocialPost(const SocialPostRecord& p) {
    return Run("add_social_post", Params()
                                      .Add(p.userId)
                                      .Add(p.link)
                                      .Add(p.title)
                                      .Add(p.description)
                                      .Add(p.picture)
                                      .Add(p.createdAtMs))
        .Int(0, 0);
}

}  // namespace tumbora::server::postgres
