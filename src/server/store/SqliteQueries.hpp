/*
 * Keeps one compiled statement per SQL text and offers them as typed reads and writes behind the
 * BatchWriter interface. The methods share these statements and the connection's change count and
 * last row id, so one object serves one thread at a time. A caller brackets its work with a begin
 * and Commit() or Rollback(), and can wrap a single write in a savepoint to undo it alone.
 */
#pragma once
// The store's operations on one SQLite connection, with every statement prepared once.
#include "server/store/GroupCommit.hpp"
#include "server/store/Sqlite.hpp"

namespace tumbora::server::sqlite {

// A read method must not be re-entered while its rows are being stepped, since both calls would
// move the same cursor.
class Queries final : public BatchWriter {
  public:
    // The connection is borrowed and must outlive this object. Its schema has to be up to date
    // already, because the statements are compiled here.
    explicit Queries(Connection& connection);

    // Reads copy their rows out before the statement is reset, so no cursor stays open after they
    // return.
    std::optional<AccountRecord> FindAccount(AccountKey by, std::string_view value) override;
    StoredUserData UserData(std::string_view playerId) override;
    std::size_t UserDataCount(std::string_view playerId) override;
    std::vector<std::string> Friends(std::string_view playerId) override;
    std::optional<RecoveryRecord> Recovery(std::string_view playerId) override;
    std::vector<MailRecord> Mails(std::int64_t afterId, std::size_t limit) override;
    std::vector<std::pair<std::string, std::int64_t>> TokenEpochs() override;
    std::vector<AccountRecord> AccountsWithoutDisplayKey(std::size_t limit) override;
    std::vector<TreeLeaf> Tree(std::string_view path) override;
    std::size_t TreeLeafCount(std::string_view path) override;
    std::optional<SocialUserRecord> FindSocialUser(SocialUserKey by,
                                                   std::string_view value) override;
    std::vector<SocialFriendshipRecord> SocialFriendships(std::string_view userId) override;
    std::vector<SocialAppRequestRecord> SocialAppRequests(std::string_view toId) override;
    std::vector<SocialPostRecord> SocialPosts(std::string_view userId) override;

    // Outside a transaction SQLite commits each of these statements on its own.
    void InsertAccount(const AccountRecord& account) override;
    void UpdateAccount(const AccountRecord& account) override;
    void PutUserData(std::string_view playerId, std::string_view key,
                     const StoredValue& value) override;
    // Both friend calls report whether a row really changed, so repeating one returns false.
    bool AddFriend(std::string_view playerId, std::string_view friendId) override;
    bool RemoveFriend(std::string_view playerId, std::string_view friendId) override;
    void PutRecovery(const RecoveryRecord& record) override;
    void DeleteRecovery(std::string_view playerId) override;
    std::int64_t AddMail(const MailRecord& mail) override;
    void ReplaceTree(std::string_view path, const std::vector<TreeLeaf>& leaves) override;
    void DeleteMail(std::int64_t id) override;
    void InsertSocialUser(const SocialUserRecord& user) override;
    void UpdateSocialUser(const SocialUserRecord& user) override;
    void PutSocialFriendship(const SocialFriendshipRecord& friendship) override;
    std::int64_t AddSocialAppRequest(const SocialAppRequestRecord& request) override;
    std::int64_t AddSocialPost(const SocialPostRecord& post) override;

    // Transaction control for the store's batches.
    void Begin() { begin_.Run(); }
    // Takes the write lock at once, waiting up to the connection's busy timeout. Begin() takes no
    // lock until the first query, which suits reads.
    void BeginWrite() override { beginWrite_.Run(); }
    // If this throws, the transaction may still be open and the caller has to call Rollback().
    void Commit() override { commit_.Run(); }
    void Rollback() override;
    // The name is fixed, so each savepoint should be released or rolled back before the next one
    // starts. Releasing keeps the changes, but they become durable only with the outer Commit().
    void Savepoint() override { savepoint_.Run(); }
    void ReleaseSavepoint() override { release_.Run(); }
    void RollbackToSavepoint() override;

  private:
    // Chooses the lookup statement; binding and resetting it are left to the caller.
    Statement& FindBy(AccountKey by);
    void BindAccount(Statement& s, const AccountRecord& a);

    Connection& connection_;
    // Declaration order is also the order of preparation, and destruction finalises in reverse.
    Statement begin_, beginWrite_, commit_, rollback_, savepoint_, release_, rollbackTo_;
    Statement findById_, findByCustomId_, findByEmail_, findBySocialId_, findByDisplayName_;
    Statement withoutDisplayKey_;
    Statement insertAccount_, updateAccount_;
    Statement userData_, userDataCount_, putUserData_;
    Statement friends_, addFriend_, removeFriend_;
    Statement recovery_, putRecovery_, deleteRecovery_;
    Statement mails_, addMail_, tokenEpochs_;
    // Separate statements serve the whole tree, because an empty path has no range bounds to bind.
    Statement treeExact_, treeUnder_, treeAll_, treeCountUnder_, treeCountAll_;
    Statement treeDeleteExact_, treeDeleteUnder_, treeDeleteAll_, treeInsert_;
    Statement deleteMail_;
    Statement socialById_, socialByEmail_, insertSocial_, updateSocial_;
    Statement socialFriendships_, putSocialFriendship_;
    Statement socialAppRequests_, addSocialAppRequest_, socialPosts_, addSocialPost_;
};

}  // namespace tumbora::server::sqlite
