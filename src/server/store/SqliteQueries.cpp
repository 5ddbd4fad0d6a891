#include "server/store/SqliteQueries.hpp"

#include "server/store/TreePaths.hpp"

namespace tumbora::server::sqlite {
namespace {

#define TUMBORA_ACCOUNT_COLUMNS                                                            \
    "player_id, custom_id, email, password_hash, social_id, display_name, created_at_ms, " \
    "token_epoch, display_key"

AccountRecord ReadAccount(const Statement& s) {
    AccountRecord a{s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4),
                    s.Text(5), {},        s.Int(6),  s.Int(7)};
    a.displayKey = s.Text(8);
    return a;
}

}  // namespace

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
      treeInsert_(c, "INSERT INTO tree (path, value) VALUES (?1, ?2)") {}

#undef TUMBORA_ACCOUNT_COLUMNS

void Queries::Rollback() {
    try {
        rollback_.Run();
    } catch (const StoreFailure&) {  // no transaction left to undo
    }
}

void Queries::RollbackToSavepoint() {
    rollbackTo_.Run();
    release_.Run();
}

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

std::optional<AccountRecord> Queries::FindAccount(AccountKey by, std::string_view value) {
    if (value.empty()) return std::nullopt;
    Statement& s = FindBy(by);
    ResetGuard reset(s);
    s.Bind(1, value);
    if (!s.Step()) return std::nullopt;
    return ReadAccount(s);
}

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
    insertAccount_.Bind(7, account.createdAtMs).Run();
}

void Queries::UpdateAccount(const AccountRecord& account) {
    BindAccount(updateAccount_, account);
    updateAccount_.Run();
}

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
    userDataCount_.Step();
    return static_cast<std::size_t>(userDataCount_.Int(0));
}

void Queries::PutUserData(std::string_view playerId, std::string_view key,
                          const StoredValue& value) {
    putUserData_.Bind(1, playerId).Bind(2, key).Bind(3, value.value);
    putUserData_.Bind(4, std::int64_t{value.isPublic ? 1 : 0}).Run();
}

std::vector<std::string> Queries::Friends(std::string_view playerId) {
    ResetGuard reset(friends_);
    friends_.Bind(1, playerId);
    std::vector<std::string> ids;
    while (friends_.Step())
        ids.push_back(friends_.Text(0));
    return ids;
}

bool Queries::AddFriend(std::string_view playerId, std::string_view friendId) {
    addFriend_.Bind(1, playerId).Bind(2, friendId).Run();
    return connection_.Changes() > 0;
}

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

void Queries::PutRecovery(const RecoveryRecord& r) {
    putRecovery_.Bind(1, r.playerId).Bind(2, r.codeHash).Bind(3, r.expiresAtMs).Run();
}

void Queries::DeleteRecovery(std::string_view playerId) {
    deleteRecovery_.Bind(1, playerId).Run();
}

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

std::vector<AccountRecord> Queries::AccountsWithoutDisplayKey(std::size_t limit) {
    ResetGuard reset(withoutDisplayKey_);
    withoutDisplayKey_.Bind(1, static_cast<std::int64_t>(limit));
    std::vector<AccountRecord> accounts;
    while (withoutDisplayKey_.Step())
        accounts.push_back(ReadAccount(withoutDisplayKey_));
    return accounts;
}

std::vector<std::pair<std::string, std::int64_t>> Queries::TokenEpochs() {
    ResetGuard reset(tokenEpochs_);
    std::vector<std::pair<std::string, std::int64_t>> epochs;
    while (tokenEpochs_.Step())
        epochs.emplace_back(tokenEpochs_.Text(0), tokenEpochs_.Int(1));
    return epochs;
}

std::int64_t Queries::AddMail(const MailRecord& m) {
    addMail_.Bind(1, m.recipient).Bind(2, m.subject).Bind(3, m.body).Bind(4, m.createdAtMs).Run();
    return connection_.LastInsertRowId();
}

std::vector<TreeLeaf> Queries::Tree(std::string_view path) {
    std::vector<TreeLeaf> leaves;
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
    const std::string lower = SubtreeLowerBound(path);
    const std::string upper = SubtreeUpperBound(path);
    treeUnder_.Bind(1, lower).Bind(2, upper);
    collect(treeUnder_);
    return leaves;
}

std::size_t Queries::TreeLeafCount(std::string_view path) {
    Statement& s = path.empty() ? treeCountAll_ : treeCountUnder_;
    ResetGuard reset(s);
    const std::string lower = SubtreeLowerBound(path);
    const std::string upper = SubtreeUpperBound(path);
    if (!path.empty()) s.Bind(1, path).Bind(2, lower).Bind(3, upper);
    s.Step();
    return static_cast<std::size_t>(s.Int(0));
}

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

}  // namespace tumbora::server::sqlite
