#pragma once
// The services' storage, independent of the database behind it. Reads run on the caller's
// thread against committed data. Writes are queued closures that run inside a transaction,
// possibly together with other queued writes (group commit); each is answered only once it is
// durable, so an answered write survives a crash of the process right after the answer.
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tumbora::server {

struct AccountRecord {
    std::string playerId;
    std::string customId;      // empty when the account has none
    std::string email;         // lower-case; empty when none
    std::string passwordHash;  // Argon2id string; empty when no e-mail login
    std::string socialId;      // linked social-network user id; empty when none
    std::string displayName;   // title display name; empty until set
    // What display names are compared by (unique): the name after NFKC normalisation and case
    // folding, so look-alike names are one name. Set with the name by the back-end, which also
    // gives the accounts kept without one theirs at its start.
    std::string displayKey;
    std::int64_t createdAtMs = 0;
    // Raised when the account's earlier tickets and tokens must stop holding (a password reset,
    // its social login moved away); every token carries the generation it was issued in.
    std::int64_t tokenEpoch = 0;
};

// DisplayName finds by the name's comparison key (AccountRecord::displayKey).
enum class AccountKey { PlayerId, CustomId, Email, SocialId, DisplayName };

struct StoredValue {
    std::string value;
    bool isPublic = true;
};
using StoredUserData = std::map<std::string, StoredValue>;

struct RecoveryRecord {
    std::string playerId;
    std::string codeHash;
    std::int64_t expiresAtMs = 0;
};

// A mail waiting to leave: the delivery queue keeps it (sealed) until it is sent or written out.
struct MailRecord {
    std::int64_t id = 0;
    std::string recipient;
    std::string subject;
    std::string body;
    std::int64_t createdAtMs = 0;
};

// An account of the social network (its own accounts, apart from the game's).
struct SocialUserRecord {
    std::string userId;
    std::string email;         // lower-case, unique
    std::string passwordHash;  // Argon2id string
    std::string name;          // profile name
    std::int64_t createdAtMs = 0;
    std::int64_t playsSinceMs = 0;  // first sign-in through the game; 0 when never
};

enum class SocialUserKey { UserId, Email };

// A friendship on the social network: asked by `requester`, holding once `accepted`.
struct SocialFriendshipRecord {
    std::string requester;
    std::string addressee;
    bool accepted = false;
    std::int64_t sinceMs = 0;
};

// An invitation to the game sent to a friend on the social network.
struct SocialAppRequestRecord {
    std::int64_t id = 0;
    std::string fromId;
    std::string toId;
    std::string message;
    std::int64_t createdAtMs = 0;
};

// A link shared on the social network.
struct SocialPostRecord {
    std::int64_t id = 0;
    std::string userId;
    std::string link;
    std::string title;
    std::string description;
    std::string picture;
    std::int64_t createdAtMs = 0;
};

// One scalar of the realtime database tree: its path ("Users/ABC/Name") and its JSON text.
struct TreeLeaf {
    std::string path;
    std::string json;
};

// A unique key (custom id, e-mail, social id, display name) is already taken.
class StoreConflict : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Any failure of the storage itself (disk, corruption, lost connection).
class StoreFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class StoreReader {
  public:
    virtual ~StoreReader() = default;
    virtual std::optional<AccountRecord> FindAccount(AccountKey by, std::string_view value) = 0;
    virtual StoredUserData UserData(std::string_view playerId) = 0;
    virtual std::size_t UserDataCount(std::string_view playerId) = 0;
    virtual std::vector<std::string> Friends(std::string_view playerId) = 0;
    virtual std::optional<RecoveryRecord> Recovery(std::string_view playerId) = 0;
    virtual std::vector<MailRecord> Mails(std::int64_t afterId, std::size_t limit) = 0;
    // The accounts whose token generation is past the first, with it.
    virtual std::vector<std::pair<std::string, std::int64_t>> TokenEpochs() = 0;
    // At most `limit` accounts with a display name and no comparison key (kept from before
    // names had keys).
    virtual std::vector<AccountRecord> AccountsWithoutDisplayKey(std::size_t limit) = 0;
    // The leaf at `path` and every leaf below it, ordered by path. "" is the root.
    virtual std::vector<TreeLeaf> Tree(std::string_view path) = 0;
    virtual std::size_t TreeLeafCount(std::string_view path) = 0;

    virtual std::optional<SocialUserRecord> FindSocialUser(SocialUserKey by,
                                                           std::string_view value) = 0;
    // Every friendship the user is part of, on either side, oldest first.
    virtual std::vector<SocialFriendshipRecord> SocialFriendships(std::string_view userId) = 0;
    // The invitations sent to the user, oldest first.
    virtual std::vector<SocialAppRequestRecord> SocialAppRequests(std::string_view toId) = 0;
    virtual std::vector<SocialPostRecord> SocialPosts(std::string_view userId) = 0;
};

class StoreWriter : public StoreReader {
  public:
    // Both throw StoreConflict when a unique key belongs to another account.
    virtual void InsertAccount(const AccountRecord& account) = 0;
    virtual void UpdateAccount(const AccountRecord& account) = 0;
    virtual void PutUserData(std::string_view playerId, std::string_view key,
                             const StoredValue& value) = 0;
    // False when nothing changed (already friends / not friends).
    virtual bool AddFriend(std::string_view playerId, std::string_view friendId) = 0;
    virtual bool RemoveFriend(std::string_view playerId, std::string_view friendId) = 0;
    virtual void PutRecovery(const RecoveryRecord& record) = 0;
    virtual void DeleteRecovery(std::string_view playerId) = 0;
    virtual std::int64_t AddMail(const MailRecord& mail) = 0;
    // Replaces the node at `path` (its leaf, its subtree and any leaf at an ancestor path) with
    // `leaves`, which must all lie at or below `path`.
    virtual void ReplaceTree(std::string_view path, const std::vector<TreeLeaf>& leaves) = 0;
    // A mail that has left (sent or written out) is no longer queued.
    virtual void DeleteMail(std::int64_t id) = 0;

    // Throws StoreConflict when the e-mail address is taken.
    virtual void InsertSocialUser(const SocialUserRecord& user) = 0;
    virtual void UpdateSocialUser(const SocialUserRecord& user) = 0;
    // Inserts or replaces the friendship of the (requester, addressee) pair.
    virtual void PutSocialFriendship(const SocialFriendshipRecord& friendship) = 0;
    virtual std::int64_t AddSocialAppRequest(const SocialAppRequestRecord& request) = 0;
    virtual std::int64_t AddSocialPost(const SocialPostRecord& post) = 0;
};

using StoreDone = std::function<void(std::exception_ptr error)>;

class Store {
  public:
    virtual ~Store() = default;

    virtual void Read(const std::function<void(StoreReader&)>& read) = 0;
    // `write` must only touch the store: effects elsewhere belong in `done`, which gets nullptr
    // once the write is durable, or the exception that undid it (its writes are rolled back;
    // other writes of the same batch are not affected unless the commit itself failed).
    virtual void Write(std::function<void(StoreWriter&)> write, StoreDone done) = 0;
    // Returns once every write queued before the call has been answered.
    virtual void Flush() = 0;
};

}  // namespace tumbora::server
