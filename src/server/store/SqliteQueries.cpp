/*
 * Turns store records into bound SQL parameters and result rows back into records, using
 * statements that are compiled once and reused. A typical read puts a ResetGuard on its statement,
 * binds, steps and copies the rows out, while a write binds and calls Run(), which resets by
 * itself. Column and parameter positions tie the SQL in the constructor to the code below it, so
 * the two must change together. Methods made of several statements open no transaction of their
 * own and rely on the caller's Begin() or BeginWrite() to be atomic.
 */
#include "server/store/SqliteQueries.hpp"

#include "server/store/TreePaths.hpp"

namespace tumbora::server::sqlite {
namespace {

// The order here fixes both the column numbers in ReadAccount() and the placeholders of
// insertAccount_. Columns count from 0 and parameters from 1, so created_at_ms is column 6 but
// parameter ?7. A new column belongs at the end, with a new placeholder and a new read.
#define TUMBORA_ACCOUNT_COLUMNS                                                            \
    "player_id, custom_id, email, password_hash, social_id, display_name, created_at_ms, " \
    "token_epoch, display_key"

// FindSocialUser() and insertSocial_ depend on this order in the same way.
#define TUMBORA_SOCIAL_COLUMNS "user_id, email, password_hash, name, created_at_ms, plays_since_ms"

// The row must be current, that is, Step() has just returned true. The empty braces keep the
// seventh member in its place so that columns 6 and 7 land in the two after it; the display key,
// column 8, is then set by name. Columns that are NULL come back as empty strings.
AccountRecord ReadAccount(const Statement& s) {
    AccountRecord a{s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4),
                    s.Text(5), {},        s.Int(6),  s.Int(7)};
    a.displayKey = s.Text(8);
    return a;
}

}  // namespace

// Each statement is compiled against the live schema, so the migrations must have run on this
// connection's database first; a missing table or column makes the constructor throw. The members
// are initialised in the order the class declares them, whatever the order of this list.
Queries::Queries(Connection& c)
    : connection_(c),
      begin_(c, "BEGIN"),
      beginWrite_(c, "BEGIN IMMEDIATE"),
      commit_(c, "COMMIT"),
      rollback_(c, "ROLLBACK"),
      savepoint_(c, "SAVEPOINT one_write"),
      release_(c, "RELEASE one_write"),
      rollbackTo_(c, "ROLLBACK TO one_write"),
      findById_(c, "SELECT " TUMBORA_ACCOUNT_COLUMNS " FROM accounts WHERE player_id = ?1"),
      findByCustomId_(c, "SELECT " TUMBORA_ACCOUNT_COLUMNS " FROM accounts WHERE custom_id = ?1"),
      findByEmail_(c, "SELECT " TUMBORA_ACCOUNT_COLUMNS " FROM accounts WHERE email = ?1"),
      findBySocialId_(c, "SELECT " TUMBORA_ACCOUNT_COLUMNS " FROM accounts WHERE social_id = ?1"),
      findByDisplayName_(c,
                         "SELECT " TUMBORA_ACCOUNT_COLUMNS " FROM accounts WHERE display_key = ?1"),
      withoutDisplayKey_(c, "SELECT " TUMBORA_ACCOUNT_COLUMNS
                            " FROM accounts WHERE display_name IS NOT NULL AND display_key IS "
                            "NULL LIMIT ?1"),
      insertAccount_(c, "INSERT INTO accounts (" TUMBORA_ACCOUNT_COLUMNS
                        ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"),
      updateAccount_(
          c,
          "UPDATE accounts SET custom_id = ?2, email = ?3, password_hash = ?4, social_id = ?5, "
          "display_name = ?6, token_epoch = ?8, display_key = ?9 WHERE player_id = ?1"),
      userData_(c, "SELECT key, value, is_public FROM user_data WHERE player_id = ?1"),
      userDataCount_(c, "SELECT count(*) FROM user_data WHERE player_id = ?1"),
      putUserData_(
          c,
          "INSERT INTO user_data (player_id, key, value, is_public) VALUES (?1, ?2, ?3, ?4) "
          "ON CONFLICT (player_id, key) DO UPDATE SET value = excluded.value, "
          "is_public = excluded.is_public"),
      friends_(c, "SELECT friend_id FROM friends WHERE player_id = ?1 ORDER BY rowid"),
      addFriend_(c, "INSERT OR IGNORE INTO friends (player_id, friend_id) VALUES (?1, ?2)"),
      removeFriend_(c, "DELETE FROM friends WHERE player_id = ?1 AND friend_id = ?2"),
      recovery_(
          c, "SELECT player_id, code_hash, expires_at_ms FROM recovery_codes WHERE player_id = ?1"),
      putRecovery_(c,
                   "INSERT OR REPLACE INTO recovery_codes (player_id, code_hash, expires_at_ms) "
                   "VALUES (?1, ?2, ?3)"),
      deleteRecovery_(c, "DELETE FROM recovery_codes WHERE player_id = ?1"),
      mails_(c,
             "SELECT id, recipient, subject, body, created_at_ms FROM mail_outbox WHERE id > ?1 "
             "ORDER BY id LIMIT ?2"),
      addMail_(c,
               "INSERT INTO mail_outbox (recipient, subject, body, created_at_ms) VALUES (?1, ?2, "
               "?3, ?4)"),
      tokenEpochs_(c, "SELECT player_id, token_epoch FROM accounts WHERE token_epoch > 0"),
      treeExact_(c, "SELECT path, value FROM tree WHERE path = ?1"),
      treeUnder_(c, "SELECT path, value FROM tree WHERE path > ?1 AND path < ?2 ORDER BY path"),
      treeAll_(c, "SELECT path, value FROM tree ORDER BY path"),
      treeCountUnder_(c, "SELECT count(*) FROM tree WHERE path = ?1 OR (path > ?2 AND path < ?3)"),
      treeCountAll_(c, "SELECT count(*) FROM tree"),
      treeDeleteExact_(c, "DELETE FROM tree WHERE path = ?1"),
      treeDeleteUnder_(c, "DELETE FROM tree WHERE path > ?1 AND path < ?2"),
      treeDeleteAll_(c, "DELETE FROM tree"),
      treeInsert_(c, "INSERT INTO tree (path, value) VALUES (?1, ?2)"),
      deleteMail_(c, "DELETE FROM mail_outbox WHERE id = ?1"),
      socialById_(c, "SELECT " TUMBORA_SOCIAL_COLUMNS " FROM social_users WHERE user_id = ?1"),
      socialByEmail_(c, "SELECT " TUMBORA_SOCIAL_COLUMNS " FROM social_users WHERE email = ?1"),
      insertSocial_(c, "INSERT INTO social_users (" TUMBORA_SOCIAL_COLUMNS
                       ") VALUES (?1, ?2, ?3, ?4, ?5, ?6)"),
      updateSocial_(c,
                    "UPDATE social_users SET email = ?2, password_hash = ?3, name = ?4, "
                    "plays_since_ms = ?6 WHERE user_id = ?1"),
      socialFriendships_(c,
                         "SELECT requester, addressee, accepted, since_ms FROM social_friendships "
                         "WHERE requester = ?1 OR addressee = ?1 ORDER BY rowid"),
      putSocialFriendship_(c,
                           "INSERT INTO social_friendships (requester, addressee, accepted, "
                           "since_ms) VALUES (?1, ?2, ?3, ?4) ON CONFLICT (requester, addressee) "
                           "DO UPDATE SET accepted = excluded.accepted, since_ms = "
                           "excluded.since_ms"),
      socialAppRequests_(c,
                         "SELECT id, from_id, to_id, message, created_at_ms FROM "
                         "social_app_requests WHERE to_id = ?1 ORDER BY id"),
      addSocialAppRequest_(c,
                           "INSERT INTO social_app_requests (from_id, to_id, message, "
                           "created_at_ms) VALUES (?1, ?2, ?3, ?4)"),
      socialPosts_(c,
                   "SELECT id, user_id, link, title, description, picture, created_at_ms FROM "
                   "social_posts WHERE user_id = ?1 ORDER BY id"),
      addSocialPost_(c,
                     "INSERT INTO social_posts (user_id, link, title, description, picture, "
                     "created_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6)") {}

#undef TUMBORA_ACCOUNT_COLUMNS
#undef TUMBORA_SOCIAL_COLUMNS

// SQLite ends the transaction by itself after some errors, such as a full disk, and ROLLBACK then
// fails. Swallowing that failure lets a caller that is already handling an exception pass on the
// original one.
void Queries::Rollback() {
    try {
        rollback_.Run();
    } catch (const StoreFailure&) {  // no transaction left to undo
    }
}

// ROLLBACK TO undoes the changes but leaves the savepoint open, so it must be released as well.
// Without the release, the next Savepoint() would nest inside the old one.
void Queries::RollbackToSavepoint() {
    rollbackTo_.Run();
    release_.Run();
}

// The statement returned is shared, so the caller must reset it before it is used again.
// DisplayName leaves the switch to reach the final return, and its statement compares with
// display_key, not display_name: the caller has to pass the key form of the name.
Statement& Queries::FindBy(AccountKey by) {
    switch (by) {
        case AccountKey::PlayerId:
            return findById_;
        case AccountKey::CustomId:
            return findByCustomId_;
        case AccountKey::Email:
            return findByEmail_;
        case AccountKey::SocialId:
            return findBySocialId_;
        case AccountKey::DisplayName:
            break;
    }
    return findByDisplayName_;
}

// Absent fields are stored as NULL, so an empty value could match no account by them and is
// answered without a query. The record is built before the guard resets the statement, since a
// reset invalidates the column data.
std::optional<AccountRecord> Queries::FindAccount(AccountKey by, std::string_view value) {
    if (value.empty()) return std::nullopt;
    Statement& s = FindBy(by);
    ResetGuard reset(s);
    s.Bind(1, value);
    if (!s.Step()) return std::nullopt;
    return ReadAccount(s);
}

// Binds what the insert and the update have in common, using the same numbers in both. Parameter
// 7, the creation time, is left out because the update never changes it. Empty optional fields
// become NULL, since a UNIQUE column accepts many NULLs but only one empty text: two accounts
// without an email would otherwise conflict. The bound views point into the record, which must
// live until Run().
void Queries::BindAccount(Statement& s, const AccountRecord& a) {
    s.Bind(1, a.playerId)
        .BindOrNull(2, a.customId)
        .BindOrNull(3, a.email)
        .BindOrNull(4, a.passwordHash);
    s.BindOrNull(5, a.socialId).BindOrNull(6, a.displayName).Bind(8, a.tokenEpoch);
    s.BindOrNull(9, a.displayKey);
}

void Queries::InsertAccount(const AccountRecord& account) {
    BindAccount(insertAccount_, account);
    // Adds the one parameter BindAccount() skips; left unbound it would be NULL, which the column
    // rejects.
    insertAccount_.Bind(7, account.createdAtMs).Run();
}

// Writes the record's whole state except the creation time, so a field left empty erases the
// stored one. Start from a record that was read, not from a partly filled one. An unknown player
// id changes no row and raises no error.
void Queries::UpdateAccount(const AccountRecord& account) {
    BindAccount(updateAccount_, account);
    updateAccount_.Run();
}

// An unknown player gives an empty result, the same as a player with no data. The primary key on
// player and key means that no emplace meets a duplicate.
StoredUserData Queries::UserData(std::string_view playerId) {
    ResetGuard reset(userData_);
    userData_.Bind(1, playerId);
    StoredUserData data;
    while (userData_.Step())
        data.emplace(userData_.Text(0), StoredValue{userData_.Text(1), userData_.Int(2) != 0});
    return data;
}

std::size_t Queries::UserDataCount(std::string_view playerId) {
    ResetGuard reset(userDataCount_);
    userDataCount_.Bind(1, playerId);
    // A count without GROUP BY yields exactly one row, even for no matches, so the result of
    // Step() needs no check.
    userDataCount_.Step();
    return static_cast<std::size_t>(userDataCount_.Int(0));
}

// Inserts the key or, if the player already has it, overwrites both the value and the public flag.
// The flag is stored as 1 or 0 and UserData() reads any nonzero number as true.
void Queries::PutUserData(std::string_view playerId, std::string_view key,
                          const StoredValue& value) {
    putUserData_.Bind(1, playerId).Bind(2, key).Bind(3, value.value);
    putUserData_.Bind(4, std::int64_t{value.isPublic ? 1 : 0}).Run();
}

// Ordering by rowid lists friends in the order they were added. Each row goes one way only: a row
// for A and B does not make A a friend of B.
std::vector<std::string> Queries::Friends(std::string_view playerId) {
    ResetGuard reset(friends_);
    friends_.Bind(1, playerId);
    std::vector<std::string> ids;
    while (friends_.Step())
        ids.push_back(friends_.Text(0));
    return ids;
}

// The insert ignores a pair that already exists, which leaves the change count at 0 and returns
// false. The count belongs to the connection's latest write, so it must be read before another
// statement changes rows.
bool Queries::AddFriend(std::string_view playerId, std::string_view friendId) {
    addFriend_.Bind(1, playerId).Bind(2, friendId).Run();
    return connection_.Changes() > 0;
}

// False means that there was no such pair to delete.
bool Queries::RemoveFriend(std::string_view playerId, std::string_view friendId) {
    removeFriend_.Bind(1, playerId).Bind(2, friendId).Run();
    return connection_.Changes() > 0;
}

std::optional<RecoveryRecord> Queries::Recovery(std::string_view playerId) {
    ResetGuard reset(recovery_);
    recovery_.Bind(1, playerId);
    if (!recovery_.Step()) return std::nullopt;
    return RecoveryRecord{recovery_.Text(0), recovery_.Text(1), recovery_.Int(2)};
}

// The player id is the primary key, so a new code replaces the earlier one and a player has at
// most one.
void Queries::PutRecovery(const RecoveryRecord& r) {
    putRecovery_.Bind(1, r.playerId).Bind(2, r.codeHash).Bind(3, r.expiresAtMs).Run();
}

void Queries::DeleteRecovery(std::string_view playerId) {
    deleteRecovery_.Bind(1, playerId).Run();
}

// Pages through the outbox by id: with mails 3, 5 and 9, afterId 3 and limit 1 give mail 5, and
// passing 5 next gives mail 9. SQLite reads a negative LIMIT as no limit, which is what a size too
// large for int64 turns into on the usual platforms.
std::vector<MailRecord> Queries::Mails(std::int64_t afterId, std::size_t limit) {
    ResetGuard reset(mails_);
    mails_.Bind(1, afterId).Bind(2, static_cast<std::int64_t>(limit));
    std::vector<MailRecord> mails;
    while (mails_.Step()) {
        mails.push_back(MailRecord{mails_.Int(0), mails_.Text(1), mails_.Text(2), mails_.Text(3),
                                   mails_.Int(4)});
    }
    return mails;
}

// Accounts drop out of this result once UpdateAccount() has stored their display key, so repeated
// calls work through the backlog in batches. The order is unspecified.
std::vector<AccountRecord> Queries::AccountsWithoutDisplayKey(std::size_t limit) {
    ResetGuard reset(withoutDisplayKey_);
    withoutDisplayKey_.Bind(1, static_cast<std::int64_t>(limit));
    std::vector<AccountRecord> accounts;
    while (withoutDisplayKey_.Step())
        accounts.push_back(ReadAccount(withoutDisplayKey_));
    return accounts;
}

// Accounts still at the column's default of 0 are left out, so a player missing from the result
// has epoch 0.
std::vector<std::pair<std::string, std::int64_t>> Queries::TokenEpochs() {
    ResetGuard reset(tokenEpochs_);
    std::vector<std::pair<std::string, std::int64_t>> epochs;
    while (tokenEpochs_.Step())
        epochs.emplace_back(tokenEpochs_.Text(0), tokenEpochs_.Int(1));
    return epochs;
}

// The id inside the record is ignored; SQLite assigns one, and it must be read before the next
// insert on this connection.
std::int64_t Queries::AddMail(const MailRecord& m) {
    addMail_.Bind(1, m.recipient).Bind(2, m.subject).Bind(3, m.body).Bind(4, m.createdAtMs).Run();
    return connection_.LastInsertRowId();
}

// Returns the leaf at the path itself, if there is one, followed by the leaves below it in path
// order. An empty path means the whole tree.
std::vector<TreeLeaf> Queries::Tree(std::string_view path) {
    std::vector<TreeLeaf> leaves;
    // The guard resets each statement after its rows are collected, but the parameters have to be
    // bound before the call.
    auto collect = [&](Statement& s) {
        ResetGuard reset(s);
        while (s.Step())
            leaves.push_back(TreeLeaf{s.Text(0), s.Text(1)});
    };
    if (path.empty()) {
        collect(treeAll_);
        return leaves;
    }
    treeExact_.Bind(1, path);
    collect(treeExact_);
    // Named variables are needed because Bind() keeps only a view: a temporary string would be
    // gone by the time Step() reads it. Both bounds are exclusive in the SQL.
    const std::string lower = SubtreeLowerBound(path);
    const std::string upper = SubtreeUpperBound(path);
    treeUnder_.Bind(1, lower).Bind(2, upper);
    collect(treeUnder_);
    return leaves;
}

// Counts the same leaves that Tree() would return, without loading their values.
std::size_t Queries::TreeLeafCount(std::string_view path) {
    Statement& s = path.empty() ? treeCountAll_ : treeCountUnder_;
    ResetGuard reset(s);
    const std::string lower = SubtreeLowerBound(path);
    const std::string upper = SubtreeUpperBound(path);
    // The statement that counts everything has no parameters, so binding to it would fail.
    if (!path.empty()) s.Bind(1, path).Bind(2, lower).Bind(3, upper);
    s.Step();
    return static_cast<std::size_t>(s.Int(0));
}

// Clears the node and everything below it, then inserts the new leaves; no leaves at all makes
// this a plain delete. The deletes come first because an old row at the same path would violate
// the primary key. Leaf paths are stored exactly as given, not joined to the path argument, and a
// duplicate among them throws StoreConflict. Run it inside a transaction, or a failure halfway
// leaves the node partly replaced.
void Queries::ReplaceTree(std::string_view path, const std::vector<TreeLeaf>& leaves) {
    if (path.empty()) {
        treeDeleteAll_.Run();
    } else {
        // A scalar at an ancestor would hide the new node: a node is either a leaf or has children.
        for (std::string_view ancestor : AncestorPaths(path))
            treeDeleteExact_.Bind(1, ancestor).Run();
        treeDeleteExact_.Bind(1, path).Run();
        const std::string lower = SubtreeLowerBound(path);
        const std::string upper = SubtreeUpperBound(path);
        treeDeleteUnder_.Bind(1, lower).Bind(2, upper).Run();
    }
    for (const auto& leaf : leaves)
        treeInsert_.Bind(1, leaf.path).Bind(2, leaf.json).Run();
}

// An unknown id is no error. The id column is AUTOINCREMENT, so a deleted id is not handed out
// again and a caller's afterId for Mails() stays valid.
void Queries::DeleteMail(std::int64_t id) {
    deleteMail_.Bind(1, id).Run();
}

// Any key other than Email searches by user id.
std::optional<SocialUserRecord> Queries::FindSocialUser(SocialUserKey by, std::string_view value) {
    if (value.empty()) return std::nullopt;
    Statement& s = by == SocialUserKey::Email ? socialByEmail_ : socialById_;
    ResetGuard reset(s);
    s.Bind(1, value);
    if (!s.Step()) return std::nullopt;
    return SocialUserRecord{s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Int(4), s.Int(5)};
}

// Uses plain Bind() where accounts use BindOrNull(), because these columns are NOT NULL. An empty
// email is therefore a real value, and a second user with one would conflict.
void Queries::InsertSocialUser(const SocialUserRecord& u) {
    insertSocial_.Bind(1, u.userId).Bind(2, u.email).Bind(3, u.passwordHash).Bind(4, u.name);
    insertSocial_.Bind(5, u.createdAtMs).Bind(6, u.playsSinceMs).Run();
}

// Parameter 5 is skipped since the creation time stays as inserted.
void Queries::UpdateSocialUser(const SocialUserRecord& u) {
    updateSocial_.Bind(1, u.userId).Bind(2, u.email).Bind(3, u.passwordHash).Bind(4, u.name);
    updateSocial_.Bind(6, u.playsSinceMs).Run();
}

// Finds the user on either side of the pair, so the caller must compare ids to know who asked. An
// update by PutSocialFriendship() keeps the row's rowid and with it the place in this order.
std::vector<SocialFriendshipRecord> Queries::SocialFriendships(std::string_view userId) {
    ResetGuard reset(socialFriendships_);
    socialFriendships_.Bind(1, userId);
    std::vector<SocialFriendshipRecord> out;
    while (socialFriendships_.Step()) {
        out.push_back(SocialFriendshipRecord{socialFriendships_.Text(0), socialFriendships_.Text(1),
                                             socialFriendships_.Int(2) != 0,
                                             socialFriendships_.Int(3)});
    }
    return out;
}

// The key is the ordered pair: storing (A, B) again updates that row, while (B, A) adds a second
// one.
void Queries::PutSocialFriendship(const SocialFriendshipRecord& f) {
    putSocialFriendship_.Bind(1, f.requester).Bind(2, f.addressee);
    putSocialFriendship_.Bind(3, std::int64_t{f.accepted ? 1 : 0}).Bind(4, f.sinceMs).Run();
}

// Matches the receiving user only, and lists the requests from oldest id to newest.
std::vector<SocialAppRequestRecord> Queries::SocialAppRequests(std::string_view toId) {
    ResetGuard reset(socialAppRequests_);
    socialAppRequests_.Bind(1, toId);
    std::vector<SocialAppRequestRecord> out;
    while (socialAppRequests_.Step()) {
        auto& s = socialAppRequests_;
        out.push_back(SocialAppRequestRecord{s.Int(0), s.Text(1), s.Text(2), s.Text(3), s.Int(4)});
    }
    return out;
}

// Returns the assigned id; the one in the record is not used.
std::int64_t Queries::AddSocialAppRequest(const SocialAppRequestRecord& r) {
    addSocialAppRequest_.Bind(1, r.fromId).Bind(2, r.toId).Bind(3, r.message);
    addSocialAppRequest_.Bind(4, r.createdAtMs).Run();
    return connection_.LastInsertRowId();
}

// Column 0 is the assigned id, so the record's fields line up with columns 0 to 6.
std::vector<SocialPostRecord> Queries::SocialPosts(std::string_view userId) {
    ResetGuard reset(socialPosts_);
    socialPosts_.Bind(1, userId);
    std::vector<SocialPostRecord> out;
    while (socialPosts_.Step()) {
        auto& s = socialPosts_;
        out.push_back(SocialPostRecord{s.Int(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4),
                                       s.Text(5), s.Int(6)});
    }
    return out;
}

// The insert has no id parameter, so the numbers here run one lower than the columns in the table:
// the user is ?1.
std::int64_t Queries::AddSocialPost(const SocialPostRecord& p) {
    addSocialPost_.Bind(1, p.userId).Bind(2, p.link).Bind(3, p.title).Bind(4, p.description);
    addSocialPost_.Bind(5, p.picture).Bind(6, p.createdAtMs).Run();
    return connection_.LastInsertRowId();
}

}  // namespace tumbora::server::sqlite
