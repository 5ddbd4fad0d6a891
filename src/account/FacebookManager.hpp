#pragma once
// The social network on the device: its start-up and automatic login, the sign-in with read
// permissions (through the network's in-app sheet), the player's name and picture after login
// (the picture becomes the player's avatar), the friends who also play loaded once into the
// friends menu's source, the share of the game's store page with its reward, and invitations to
// the game. Created in the login scene; survives scene loads.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "account/FacebookFriendsSource.hpp"
#include "game/GameManager.hpp"
#include "platform/engine/Component.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/Object.hpp"
#include "platform/services/SocialNetwork.hpp"

namespace tumbora::net {
class PlayFabManager;
}

namespace tumbora::account {

// Graph paths, as the network's graph interface takes them.
inline constexpr const char* kNamePath = "me?fields=name";
inline constexpr const char* kPicturePath = "/me?fields=picture.width(200).height(200)";
inline constexpr const char* kFriendsPath =
    "/me/friends?limit=5000&fields=id,name,picture.width(100).height(100)";

// The share: what is posted, and the settings it reads.
inline constexpr const char* kShareTitle = "Check it out!";
inline constexpr const char* kShareDescription = "Zozi Zado Dura vovu!";
inline constexpr const char* kStoreAppDetails = "https://play.google.com/store/apps/details?id=";
// Stored settings of the deployment: the store page's address (default: the app details page of
// StaticStrings::AndroidPackageName) and the feature image's.
inline constexpr const char* kStorePageSetting = "StorePageUrl";
inline constexpr const char* kFeatureImageSetting = "FeatureImageUrl";

class FacebookManager : public engine::Component {
  public:
    using SceneObject = engine::Ref<engine::GameObject>;

    bool LoggedIn = false;           // a social login was completed
    bool alreadyGotFriends = false;  // the friends were fetched in this process
    engine::Ref<net::PlayFabManager> playFabManager;
    // The social rows the friends menu shows.
    FacebookFriendsSource friendsSource;
    // The login scene's parts that the login touches (set by the scene; may be empty).
    SceneObject facebookLoginButton, guestLoginButton, loginCanvas, splashCanvas;
    // Where downloaded pictures are kept for drawing (owner-only); a temporary folder when empty.
    std::filesystem::path pictureFolder;
    // The start-up's automatic login from the stored "LoggedType". Off where the login scene's
    // start script chooses that login itself (set before the object becomes active).
    bool automaticLogin = true;

    void Awake() override;
    void Start() override;

    // ---- logins
    void GuestLogin();
    void FBLoginWithoutLink();
    void FBLinkAccount();
    // With "public_profile" and "email"; when already logged in, a quick random game instead.
    void FBLogin();
    // With "public_profile", "email" and "user_friends".
    void IDLogin();
    void AuthCallback(const services::SocialLoginResult& result);
    // The automatic login of the stored "LoggedType".
    void initSession();
    void InitCallback();
    void OnHideUnity(bool isGameShown);
    void showLoadingCanvas();
    // The token the login holds, for the credential storage; empty before a social login.
    const std::string& CurrentAccessToken() const;

    // ---- graph
    void callApiToGetName();
    void getMyProfilePicture(const std::string& userID);
    void loadImageMy(const std::string& url);
    // The friends who also play, into friendsSource, once per process.
    void getFacebookInvitableFriends();

    // ---- share and invitations
    // Shares the store page when the stored "LoggedType" is "Facebook"; pays per ShareCallback.
    void FacebookShare();
    void ShareCallback(const services::SocialShareResult& result);
    // Invites friends of the network to the game.
    void InviteFriends(const std::vector<std::string>& socialIds, const std::string& message);

    void destroy();

  private:
    // The stored login type and the player's name and pictures before a link's sign-in: the
    // sign-in and the network's answers replace them at once, and a refused link puts them back
    // (a stored "Facebook" would sign the next start in to the social account's owner).
    struct BeforeLink {
        std::string loginType;
        std::string name;
        game::GameManager::Picture avatar, socialAvatar;
    };
    std::optional<BeforeLink> beforeLink_;
    void Register();
    services::SocialNetwork* network() const;
    void LogIn(std::vector<std::string> permissions);
};

}  // namespace tumbora::account
