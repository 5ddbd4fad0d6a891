#pragma once
// The social network: its own accounts (e-mail, password, profile name), friendships made by a
// request and an accept, a sign-in that grants read permissions and returns a signed, expiring
// access token, graph reads by path, generated profile pictures, invitations to the game (app
// requests) and shared links. It is also the back-end's SocialVerifier: a social login is taken
// only on a token this network signed, for a user it knows, before the token's expiry.
//
// Like the back-end it knows no transport, and its writes answer once durable (possibly on the
// store writer's thread).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/protocol/BackendMessages.hpp"
#include "server/auth/RateLimiter.hpp"
#include "server/auth/SignedTokens.hpp"
#include "server/auth/SocialVerifier.hpp"
#include "server/backend/Passwords.hpp"
#include "server/store/Store.hpp"

namespace tumbora::server {

struct SocialSettings {
    std::string secret;  // derives the access tokens' key; never logged
    std::int64_t accessTokenLifetimeMs = 24LL * 3600 * 1000;
    PasswordCost passwordCost = PasswordCost::Interactive();
    RateLimit perAddress{100, 400};          // every call
    RateLimit credentialsPerAddress{2, 20};  // sign-up and sign-in
    std::size_t maxFriends = 5000;
    std::size_t maxRecipients = 50;  // of one app request
    // New users' ids; null draws them from the system's random source.
    std::function<std::string()> newUserId;
    // The clock the back-end's token checks run on (its calls carry no time); the system's
    // when null.
    NowFn now;
};

struct SocialCall {
    std::string accessToken;
    std::string address;  // "" for in-process callers (no per-address limits)
    std::int64_t nowMs = 0;
};

// What a valid access token stands for.
struct SocialGrant {
    std::string userId;
    std::vector<std::string> permissions;  // in the order of protocol::kSocialPermissions
    bool Has(std::string_view permission) const;
};

struct SocialSession {
    std::string accessToken;
    SocialGrant grant;
    std::int64_t expiresAtMs = 0;
};

struct SocialAppRequestSent {
    std::string requestId;
    std::vector<std::string> to;
};

struct SocialFriendInfo {
    std::string userId;
    std::string name;
};

template <class T>
using SocialReply = std::function<void(protocol::BackendResult<T>)>;

class SocialCore final : public SocialVerifier {
  public:
    // Throws std::invalid_argument for a secret shorter than kMinSecretBytes.
    SocialCore(SocialSettings settings, Store& store);
    ~SocialCore() override;
    SocialCore(const SocialCore&) = delete;
    SocialCore& operator=(const SocialCore&) = delete;

    void SignUp(const SocialCall& call, const std::string& email, const std::string& password,
                const std::string& name, SocialReply<std::string> reply);
    // Grants `permissions` (unknown ones are refused; "public_profile" is always granted) and
    // marks the user as a player of the game.
    void SignIn(const SocialCall& call, const std::string& email, const std::string& password,
                const std::vector<std::string>& permissions, SocialReply<SocialSession> reply);

    // The caller's grant, from a token this network signed that has not expired.
    protocol::BackendResult<SocialGrant> Authenticate(const SocialCall& call);

    // The JSON node of a graph path ("me", "/me/friends") with its decoded query ("fields",
    // "limit"), as in "me?fields=name" or "/me/friends?limit=5000&fields=id,name".
    // `pictureBase` prefixes the picture addresses it gives.
    protocol::BackendResult<std::string> Graph(
        const SocialCall& call, std::string_view path,
        const std::vector<std::pair<std::string, std::string>>& query,
        std::string_view pictureBase);
    // The user's profile picture as a PNG of size x size pixels (16 to 512).
    protocol::BackendResult<std::string> Picture(const SocialCall& call, std::string_view userId,
                                                 int size);

    // A friend request; when the other already asked for this friendship, it holds at once.
    void RequestFriend(const SocialCall& call, const std::string& toUserId,
                       SocialReply<protocol::Empty> reply);
    void AcceptFriend(const SocialCall& call, const std::string& fromUserId,
                      SocialReply<protocol::Empty> reply);
    // Invites friends to the game: every recipient must be a friend.
    void SendAppRequest(const SocialCall& call, const std::vector<std::string>& to,
                        const std::string& message, SocialReply<SocialAppRequestSent> reply);
    protocol::BackendResult<std::vector<SocialAppRequestRecord>> AppRequests(
        const SocialCall& call);
    // Posts a link on the caller's wall. The post id is returned only to an app granted
    // "publish_actions", as a network tells apps about posts made on their user's behalf.
    void Share(const SocialCall& call, const SocialPostRecord& post,
               SocialReply<std::string> reply);

    // The accepted friends of a user, oldest friendship first.
    std::vector<SocialFriendInfo> FriendsInfo(std::string_view userId) const;

    // SocialVerifier, for the back-end.
    std::optional<SocialIdentity> VerifyAccessToken(std::string_view accessToken) const override;
    std::vector<std::string> FriendsOf(std::string_view socialUserId) const override;

  private:
    std::optional<protocol::BackendError> Limit(RateLimiter& limiter, const SocialCall& call);
    std::optional<SocialGrant> GrantOf(std::string_view token, std::int64_t nowMs) const;
    std::optional<SocialUserRecord> FindUser(SocialUserKey by, std::string_view value) const;
    template <class T>
    void WriteWith(std::function<protocol::BackendResult<T>(StoreWriter&)> work,
                   SocialReply<T> reply);

    SocialSettings settings_;
    Store& store_;
    TokenSigner tokens_;
    PasswordHasher passwords_;
    RateLimiter perAddress_, credentials_;
};

// The network's generated profile picture of a user: a symmetric pattern in a colour both drawn
// from the user id, as a PNG of size x size pixels.
std::string ProfilePicturePng(std::string_view userId, int size);

}  // namespace tumbora::server
