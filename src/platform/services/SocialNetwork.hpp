#pragma once
// The social network as the game's components call it, in the shape of a network's own kit: a
// sign-in with read permissions that yields an access token, graph requests by path, profile
// pictures, app requests (invitations to the game) and link shares, plus the network's own
// accounts and friendships (sign-up, friend request and accept). A device finds its client
// through `app.Service<SocialNetwork>()`.
//
// Requests are sent at once; their callback runs later on the device's main thread, never inside
// the call. Errors are the service's stable names ("InvalidSocialToken", "PermissionDenied", ...)
// with the client's own "ServiceUnavailable" and "MalformedResponse".
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tumbora::services {

struct SocialAccessToken {
    std::string UserId;
    std::string TokenString;
    std::vector<std::string> Permissions;
    std::int64_t ExpiresAtMs = 0;
};

struct SocialLoginResult {
    bool Cancelled = false;  // the player closed the sign-in
    std::string Error;       // empty on success
    SocialAccessToken AccessToken;
};

struct SocialGraphResult {
    std::string Error;                                    // empty on success
    std::map<std::string, std::string> ResultDictionary;  // the answer's top-level strings
    std::string RawResult;                                // the answer's JSON text
};

struct SocialPictureResult {
    std::string Error;
    std::string Png;  // the picture's bytes
};

struct SocialShareResult {
    bool Cancelled = false;
    std::string Error;
    std::string PostId;  // empty when the network does not tell it
};

struct SocialAppRequestResult {
    bool Cancelled = false;
    std::string Error;
    std::string RequestId;
    std::vector<std::string> To;
};

struct SocialDone {
    std::string Error;  // empty on success
};

class SocialNetwork {
  public:
    virtual ~SocialNetwork() = default;

    // The network's sign-in sheet: how the kit asks the player for the network's e-mail and
    // password. The game sets one (an in-app sheet); without one a login is cancelled.
    // The sheet calls `submit(email, password)` or `cancel()` once.
    using SignInSheet =
        std::function<void(std::function<void(const std::string&, const std::string&)> submit,
                           std::function<void()> cancel)>;
    virtual void SetSignInSheet(SignInSheet sheet) = 0;

    virtual bool IsInitialized() const = 0;
    virtual void Init(std::function<void()> onInit,
                      std::function<void(bool shown)> onHideUnity) = 0;
    virtual void ActivateApp() = 0;
    virtual bool IsLoggedIn() const = 0;
    // The current token; empty when no user is logged in.
    virtual const SocialAccessToken& CurrentAccessToken() const = 0;
    // Hands back a token kept from an earlier run (the device's credential storage keeps it),
    // so that a stored social login goes on without the sheet. The network still checks it.
    virtual void SetCurrentAccessToken(SocialAccessToken token) = 0;

    // Shows the sign-in sheet, then signs in on the network with `permissions`.
    virtual void LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                          std::function<void(const SocialLoginResult&)> done) = 0;
    // Signs in without a sheet, with credentials the caller has (the sheet's own path, tests).
    virtual void LogIn(const std::string& email, const std::string& password,
                       const std::vector<std::string>& permissions,
                       std::function<void(const SocialLoginResult&)> done) = 0;
    virtual void LogOut() = 0;

    // GET of a graph path with the current token: "me?fields=name".
    virtual void API(const std::string& path,
                     std::function<void(const SocialGraphResult&)> done) = 0;
    // Downloads a picture address the graph gave.
    virtual void DownloadPicture(const std::string& url,
                                 std::function<void(const SocialPictureResult&)> done) = 0;
    virtual void ShareLink(const std::string& contentUrl, const std::string& title,
                           const std::string& description, const std::string& photoUrl,
                           std::function<void(const SocialShareResult&)> done) = 0;
    virtual void AppRequest(const std::string& message, const std::vector<std::string>& to,
                            std::function<void(const SocialAppRequestResult&)> done) = 0;

    // The network's own accounts and friendships.
    virtual void SignUp(
        const std::string& email, const std::string& password, const std::string& name,
        std::function<void(const std::string& error, const std::string& userId)> done) = 0;
    virtual void RequestFriend(const std::string& userId,
                               std::function<void(const SocialDone&)> done) = 0;
    virtual void AcceptFriend(const std::string& userId,
                              std::function<void(const SocialDone&)> done) = 0;
};

}  // namespace tumbora::services
