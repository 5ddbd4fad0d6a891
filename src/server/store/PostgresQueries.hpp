#pragma once
// The store's operations on one PostgreSQL connection, with every statement prepared on it.
#include "server/store/GroupCommit.hpp"
#include "server/store/Postgres.hpp"

namespace tumbora::server::postgres {

class Queries final : public BatchWriter {
  public:
    // A writer's account reads lock the rows they return until the transaction ends.
    enum class Role { Writer, Reader };
    Queries(Connection& connection, Role role);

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

    void InsertAccount(const AccountRecord& account) override;
    void UpdateAccount(const AccountRecord& account) override;
    void PutUserData(std::string_view playerId, std::string_view key,
                     const StoredValue& value) override;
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

    // A read's transaction: one snapshot of committed data for all its queries.
    void BeginRead();
    void EndRead();
    void BeginWrite() override;
    void Commit() override;
    void Rollback() override;
    void Savepoint() override;
    void ReleaseSavepoint() override;
    void RollbackToSavepoint() override;

  private:
    Result Run(const char* name, const Params& params) { return connection_.Run(name, params); }
    static Params AccountParams(const AccountRecord& a);

    Connection& connection_;
};

}  // namespace tumbora::server::postgres
