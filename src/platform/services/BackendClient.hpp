#pragma once
// The hosted back-end as the game's components call it. A device finds its client through
// `app.Service<BackendClient>()`.
//
// Every request is sent at once and never waited for. Exactly one of its two callbacks runs
// later, on the main thread of the device that sent the request (delivered through that
// device's inbox between frames), never inside the call itself, so a caller may finish its own
// bookkeeping after sending.
//
// Logins start a session; every other call needs one and fails with "NotAuthenticated" without
// it (or once it has expired). Error codes are the service's stable names ("TooManyRequests",
// "InvalidEmailOrPassword", ...) plus the client's own: "ServiceUnavailable" (no answer came),
// "RequestTimeout" (none within the request time-out) and "MalformedResponse".
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tumbora::services {

// Why a call failed: a stable error name that code can compare and logs can show, and a text
// for people.
struct BackendError {
    std::string code;
    std::string message;
    std::int64_t retryAfterMs = 0;  // with "TooManyRequests": how long to back off
};

// The pause before a try that failed `failures` times in a row is made again (a sign-in, a
// device looking for a server that answers): 0.5 s doubling up to 5 s, or the service's own
// back-off when it asks for longer.
inline constexpr double kFirstRetrySeconds = 0.5;
inline constexpr double kMaxRetrySeconds = 5.0;
double RetryPauseSeconds(int failures, std::int64_t retryAfterMs = 0);

// One player's user data as read: key -> value.
using UserData = std::map<std::string, std::string>;

// Keys to write, in the order the caller built them. When a key appears twice the later value
// is the one written.
using UserDataChanges = std::vector<std::pair<std::string, std::string>>;

// Who may read written keys. The game always writes public data, since other players' devices
// read names, avatars and statistics from it.
enum class UserDataPermission { Public, Private };

struct LoginResult {
    std::string PlayFabId;      // the account's player id: 16 upper-case hexadecimal characters
    bool NewlyCreated = false;  // the login created the account
};

struct FriendInfo {
    std::string FriendPlayFabId;
    std::string TitleDisplayName;
    std::string SocialUserId;  // set for a friend found through the social network
};

// Read by every request when it is sent.
struct BackendRequestSettings {
    std::string TitleId;           // sent with logins and recovery mails
    int RequestTimeoutMs = 10000;  // 0: wait as long as the transport does
};

class BackendClient {
  public:
    using ErrorCallback = std::function<void(const BackendError&)>;
    using DoneCallback = std::function<void()>;
    using LoginCallback = std::function<void(const LoginResult&)>;

    virtual ~BackendClient() = default;

    BackendRequestSettings& Settings() { return settings_; }

    // The public user data of the player with back-end id `playFabId`.
    virtual void GetUserData(const std::string& playFabId,
                             std::function<void(const UserData&)> onSuccess,
                             ErrorCallback onError) = 0;

    // Writes keys of the logged-in player's user data. Keys not named keep their values.
    virtual void UpdateUserData(const UserDataChanges& data, UserDataPermission permission,
                                std::function<void()> onSuccess, ErrorCallback onError) = 0;

    // ---- logins and accounts. A client that does not offer one of these fails it with
    // "NotSupported".
    virtual void LoginWithCustomID(const std::string& customId, bool createAccount,
                                   LoginCallback onSuccess, ErrorCallback onError);
    // A wrong password and an unknown address fail alike ("InvalidEmailOrPassword").
    virtual void LoginWithEmailAddress(const std::string& email, const std::string& password,
                                       LoginCallback onSuccess, ErrorCallback onError);
    // Creates an e-mail account (no user name needed) and logs in to it.
    virtual void RegisterUser(const std::string& email, const std::string& password,
                              LoginCallback onSuccess, ErrorCallback onError);
    virtual void LoginWithSocialToken(const std::string& accessToken, bool createAccount,
                                      LoginCallback onSuccess, ErrorCallback onError);
    // Links the social account of `accessToken` to the logged-in player; `forceLink` takes it
    // over from another player.
    virtual void LinkSocialAccount(const std::string& accessToken, bool forceLink,
                                   DoneCallback onSuccess, ErrorCallback onError);
    // Writes a recovery mail for the account of `email` to the service's outbox.
    virtual void SendAccountRecoveryEmail(const std::string& email, DoneCallback onSuccess,
                                          ErrorCallback onError);
    // Sets a new password for the account of `email` with the single-use code of its recovery
    // mail; every earlier session of the account ends.
    virtual void ResetPassword(const std::string& email, const std::string& recoveryCode,
                               const std::string& newPassword, DoneCallback onSuccess,
                               ErrorCallback onError);
    virtual void UpdateUserTitleDisplayName(
        const std::string& displayName,
        std::function<void(const std::string& displayName)> onSuccess, ErrorCallback onError);

    // ---- friends
    virtual void GetFriendsList(bool includeSocialFriends,
                                std::function<void(const std::vector<FriendInfo>&)> onSuccess,
                                ErrorCallback onError);
    virtual void AddFriend(const std::string& friendPlayFabId, DoneCallback onSuccess,
                           ErrorCallback onError);
    virtual void RemoveFriend(const std::string& friendPlayFabId, DoneCallback onSuccess,
                              ErrorCallback onError);

    // ---- the token that admits the logged-in player to the room and chat services
    virtual void GetRealtimeToken(const std::string& applicationId,
                                  std::function<void(const std::string& token)> onSuccess,
                                  ErrorCallback onError);

  private:
    BackendRequestSettings settings_;
};

}  // namespace tumbora::services
