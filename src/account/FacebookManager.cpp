/*
 * Signs the player in through the social network and hands the result to the back end. A fresh
 * login passes through AuthCallback, which stores the login type and calls initSession; a stored
 * one enters initSession directly at start. From there the name and picture are requested, and the
 * picture's answer, good or bad, starts the back-end login or link. GameManager's LinkFbAccount
 * chooses between those two and must be set before the login begins. The friends list, sharing and
 * invitations are separate requests to the same network.
 */
#include "account/FacebookManager.hpp"

#include <nlohmann/json.hpp>

#include "account/SocialSignInSheet.hpp"
#include "game/GameManager.hpp"
#include "game/StaticStrings.hpp"
#include "net/PlayFabManager.hpp"
#include "net/SocialPicture.hpp"
#include "platform/engine/Application.hpp"

namespace tumbora::account {

using game::GameManager;

namespace {

// The key and its values live in the player's saved preferences: changing their text would make
// initSession miss logins stored earlier.
constexpr const char* kLoggedTypeKey = "LoggedType";
constexpr const char* kFacebookType = "Facebook";

// "picture" -> "data" -> "url" of a graph node, or "".
std::string PictureUrlOf(const nlohmann::json& node) {
    // Each level is checked for presence and type, so a reply of another shape gives an empty URL
    // instead of an exception.
    const auto picture = node.find("picture");
    if (picture == node.end() || !picture->is_object()) return {};
    const auto data = picture->find("data");
    if (data == picture->end() || !data->is_object()) return {};
    const auto url = data->find("url");
    return url != data->end() && url->is_string() ? url->get<std::string>() : std::string();
}

// A file name of the picture's owner: the network's ids are digits; anything else is "avatar".
std::string FileNameOf(const std::string& userId) {
    // "12345" gives "12345.png"; an empty id, one over 32 characters or one with a slash gives
    // "avatar.png", so the id cannot add a folder to the path.
    const bool digits = !userId.empty() && userId.size() <= 32 &&
                        userId.find_first_not_of("0123456789") == std::string::npos;
    return (digits ? userId : std::string("avatar")) + ".png";
}

}  // namespace

// Looked up at each use and null on a device without a social network, so callers test it.
services::SocialNetwork* FacebookManager::network() const {
    return app().Service<services::SocialNetwork>();
}

void FacebookManager::Register() {
    GameManager::Instance().facebookManager = this;
}

void FacebookManager::Awake() {
    Register();
    // The object outlives scene changes, and with it the login state and the replies still on
    // their way.
    app().DontDestroyOnLoad(gameObject());
    if (auto* o = app().FindIncludingInactive("PlayFabManager"))
        playFabManager = o->GetComponent<net::PlayFabManager>();
    GameManager& gm = GameManager::Instance();
    auto* sdk = network();
    if (!sdk) {
        app().log().warn("This device has no social network");
        return;
    }
    // The network's sign-in is a sheet inside the app.
    engine::Application* appPtr = &app();
    // Set ahead of the check on logged, so it happens even when the session was started before. It
    // captures the application, not this component, and so does not depend on the component's
    // life.
    sdk->SetSignInSheet([appPtr](auto submit, auto cancel) {
        OpenSocialSignInSheet(*appPtr, std::move(submit), std::move(cancel));
    });
    // Marks that the start-up below has run once in this program, not that a player is signed in:
    // it is set at the end of Awake whatever the outcome. A manager made later stops here and does
    // not start a second session.
    if (gm.logged) return;
    if (sdk->IsInitialized()) {
        sdk->ActivateApp();
        if (automaticLogin) initSession();
    } else {
        engine::Ref<FacebookManager> self(this);
        // Initialisation may finish later; InitCallback then does what the branch above does at
        // once.
        sdk->Init(
            [self] {
                if (self) self->InitCallback();
            },
            [self](bool shown) {
                if (self) self->OnHideUnity(shown);
            });
    }
    gm.logged = true;
}

void FacebookManager::Start() {
    Register();
    // A button assigned beforehand is kept; the search by name is only a fallback.
    if (!facebookLoginButton)
        if (auto* o = app().FindIncludingInactive("FbLoginButton")) facebookLoginButton = o;
}

void FacebookManager::InitCallback() {
    auto* sdk = network();
    // Checked again because a callback alone does not prove that initialisation succeeded.
    if (!sdk || !sdk->IsInitialized()) return;
    sdk->ActivateApp();
    if (automaticLogin) initSession();
}

void FacebookManager::OnHideUnity(bool isGameShown) {
    // The engine has no time scale, and the network's sheet is drawn inside the game, which
    // goes on underneath it: nothing to pause.
    app().log().debug("The social network {} the game", isGameShown ? "shows" : "covers");
}

// Resumes the login named by the stored type. With no type stored, nothing happens and the player
// has to choose on the login screen.
void FacebookManager::initSession() {
    GameManager& gm = GameManager::Instance();
    const std::string type = app().prefs().GetString(kLoggedTypeKey);
    if (type == kFacebookType) {
        auto* sdk = network();
        // A stored social login needs the network's token; without one the login screen asks.
        if (!sdk || !sdk->IsLoggedIn()) return;
        // Copied to GameManager because the back-end login and link read the token there, not from
        // the network.
        gm.facebookIDMy = sdk->CurrentAccessToken().UserId;
        gm.facebookAccessToken = sdk->CurrentAccessToken().TokenString;
        callApiToGetName();
        // This call also carries the sign-in forward: its answer starts the back-end login or
        // link.
        getMyProfilePicture(gm.facebookIDMy);
        // Means that a social session is held, not that the back end has accepted it. FBLogin,
        // IDLogin and GuestLogin read it to avoid a second login.
        LoggedIn = true;
    } else if (type == "Guest") {
        if (playFabManager) playFabManager->Login();
    } else if (type == "EmailAccount") {
        // The e-mail login belongs to the login screen's flow; it starts it from its own start.
    }
}

void FacebookManager::GuestLogin() {
    if (!LoggedIn && playFabManager) playFabManager->Login();
}

void FacebookManager::FBLoginWithoutLink() {
    // Written before FBLogin, because AuthCallback and the picture's answer read the flag later to
    // choose between login and link.
    GameManager::Instance().LinkFbAccount = false;
    FBLogin();
}

void FacebookManager::FBLinkAccount() {
    GameManager::Instance().LinkFbAccount = true;
    FBLogin();
}

void FacebookManager::FBLogin() {
    if (LoggedIn) {
        // With a session already held, the same button goes on to a game instead of asking for a
        // login.
        if (playFabManager) playFabManager->JoinRoomAndStartGame();
        return;
    }
    LogIn({"public_profile", "email"});
}

void FacebookManager::IDLogin() {
    // Also asks for the friends permission, which FBLogin does not; a player already signed in is
    // not asked again.
    if (!LoggedIn) LogIn({"public_profile", "email", "user_friends"});
}

void FacebookManager::LogIn(std::vector<std::string> permissions) {
    auto* sdk = network();
    if (!sdk) return;
    engine::Ref<FacebookManager> self(this);
    sdk->LogInWithReadPermissions(permissions, [self](const services::SocialLoginResult& r) {
        if (self) self->AuthCallback(r);
    });
}

void FacebookManager::AuthCallback(const services::SocialLoginResult& result) {
    GameManager& gm = GameManager::Instance();
    // A missing token counts as a failure even without an error. Cancelling is the player's choice
    // and is not logged.
    if (result.Cancelled || !result.Error.empty() || result.AccessToken.TokenString.empty()) {
        if (!result.Error.empty()) app().log().warn("Social login failed: {}", result.Error);
        // The buttons are made usable again so that the player can retry.
        for (auto* button : {facebookLoginButton.get(), guestLoginButton.get()})
            if (button)
                if (auto* b = button->GetComponent<engine::Button>()) b->interactable = true;
        return;
    }
    // Remembers the login type, name and avatars before the lines below and the later replies
    // overwrite them; a refused link puts them back. It has to come before the new type is stored,
    // or the copy would hold "Facebook".
    if (gm.LinkFbAccount)
        beforeLink_ = BeforeLink{app().prefs().GetString(kLoggedTypeKey), gm.nameMy, gm.avatarMy,
                                 gm.facebookAvatar};
    gm.facebookIDMy = result.AccessToken.UserId;
    gm.facebookAccessToken = result.AccessToken.TokenString;
    // Must precede initSession, which branches on this value: with "Guest" still stored, it would
    // start a guest login instead.
    app().prefs().SetString(kLoggedTypeKey, kFacebookType);
    app().prefs().Save();
    // A link is made by a player already in the game, so the current screen stays.
    if (!gm.LinkFbAccount) showLoadingCanvas();
    if (app().activeScene() == "MenuScene" && gm.fbButtonMainMenu)
        gm.fbButtonMainMenu->SetActive(true);
    initSession();
}

void FacebookManager::showLoadingCanvas() {
    if (loginCanvas) loginCanvas->SetActive(false);
    if (splashCanvas) splashCanvas->SetActive(true);
}

const std::string& FacebookManager::CurrentAccessToken() const {
    return GameManager::Instance().facebookAccessToken;
}

void FacebookManager::callApiToGetName() {
    auto* sdk = network();
    if (!sdk) return;
    engine::Ref<FacebookManager> self(this);
    sdk->API(kNamePath, [self](const services::SocialGraphResult& r) {
        if (!self) return;
        if (!r.Error.empty()) {
            self->app().log().warn("The social name request failed: {}", r.Error);
            return;
        }
        const auto name = r.ResultDictionary.find("name");
        // On an error or a reply without a name, the earlier name stays.
        if (name != r.ResultDictionary.end()) GameManager::Instance().nameMy = name->second;
    });
}

// Asks for the picture, then logs in or links with the stored token. The first call that finds a
// PlayFabManager also installs its link handlers.
void FacebookManager::getMyProfilePicture(const std::string& /*userID: the path names "me"*/) {
    auto* sdk = network();
    if (!sdk) return;
    engine::Ref<FacebookManager> self(this);
    sdk->API(kPicturePath, [self](const services::SocialGraphResult& r) {
        if (!self) return;
        FacebookManager& m = *self;
        GameManager& gm = GameManager::Instance();
        if (!r.Error.empty()) {
            // The back-end login still goes on (and is retried while the services are away);
            // otherwise a network that does not answer once leaves the player on the splash.
            m.app().log().warn("The social picture request failed: {}; signing in without it",
                               r.Error);
        } else {
            // With exceptions turned off, a reply that is not JSON becomes a discarded value,
            // which is no object; the URL is then empty and loadImageMy returns at once.
            const auto node = nlohmann::json::parse(r.RawResult, nullptr, false);
            gm.avatarMyUrl = node.is_object() ? PictureUrlOf(node) : std::string();
            // The download runs by itself; the login below does not wait for it.
            m.loadImageMy(gm.avatarMyUrl);
        }
        if (!m.playFabManager) return;
        if (gm.LinkFbAccount)
            m.playFabManager->LinkFacebookAccount(gm.facebookAccessToken);
        else
            m.playFabManager->LoginWithFacebook(gm.facebookAccessToken);
    });
    // Both handlers are installed together, so testing one is enough to keep repeated calls from
    // replacing them.
    if (playFabManager && !playFabManager->facebookLinked) {
        // After a link the picture is asked for again.
        playFabManager->facebookLinked = [self] {
            if (self) self->getMyProfilePicture(GameManager::Instance().facebookIDMy);
        };
        // A refused link leaves no social login (the link button signs in to the network
        // again), and the player is told why nothing was linked.
        playFabManager->facebookLinkFailed = [self](const std::string& code) {
            if (!self) return;
            // Also makes loadImageMy drop a picture that is still downloading for the refused
            // account.
            self->LoggedIn = false;
            if (self->beforeLink_) {
                auto& prefs = self->app().prefs();
                // An empty type means nothing was stored before, so the key is deleted and not
                // left behind with an empty value.
                if (self->beforeLink_->loginType.empty())
                    prefs.DeleteKey(kLoggedTypeKey);
                else
                    prefs.SetString(kLoggedTypeKey, self->beforeLink_->loginType);
                prefs.Save();
                GameManager& g = GameManager::Instance();
                g.nameMy = self->beforeLink_->name;
                g.avatarMy = self->beforeLink_->avatar;
                g.facebookAvatar = self->beforeLink_->socialAvatar;
                // Used once: without a new link attempt, a further failure has nothing to restore.
                self->beforeLink_.reset();
            }
            OpenSocialNotice(self->app(), "Not linked",
                             code == "AccountAlreadyLinked"
                                 ? "Your game account is already linked to another social "
                                   "network account."
                                 : "The social network account could not be linked. Please try "
                                   "again later.");
        };
    }
}

void FacebookManager::loadImageMy(const std::string& url) {
    if (url.empty()) return;
    engine::Ref<FacebookManager> self(this);
    // The file is named after the user id, so pictures of different accounts do not share one
    // file.
    net::LoadSocialPicture(app(), url, FileNameOf(GameManager::Instance().facebookIDMy),
                           pictureFolder, [self](engine::SpriteRef sprite) {
                               // A picture of a sign-in that no longer holds (a refused link, a
                               // later session) is not the player's.
                               if (!self || !self->LoggedIn || !sprite) return;
                               GameManager& gm = GameManager::Instance();
                               gm.avatarMy = sprite;
                               gm.facebookAvatar = sprite;
                           });
}

void FacebookManager::getFacebookInvitableFriends() {
    // Set only by a reply without an error, so a failed request can be repeated while a successful
    // one does not add the friends twice.
    if (alreadyGotFriends) return;
    auto* sdk = network();
    if (!sdk) return;
    engine::Ref<FacebookManager> self(this);
    sdk->API(kFriendsPath, [self](const services::SocialGraphResult& r) {
        if (!self) return;
        FacebookManager& m = *self;
        if (!r.Error.empty()) {
            m.app().log().warn("The social friends request failed: {}", r.Error);
            return;
        }
        const auto node = nlohmann::json::parse(r.RawResult, nullptr, false);
        // The end iterator for a reply that is no object merely fills the variable; the next line
        // tests the type again before using it.
        const auto data = node.is_object() ? node.find("data") : node.end();
        if (node.is_object() && data != node.end() && data->is_array()) {
            for (const auto& f : *data) {
                if (!f.is_object()) continue;
                // A missing name or id becomes empty text, and the row is added all the same.
                m.friendsSource.AddFacebookFriend(f.value("name", ""), f.value("id", ""),
                                                  PictureUrlOf(f));
            }
        }
        // An answer with no friends in it counts as well.
        m.alreadyGotFriends = true;
    });
}

void FacebookManager::FacebookShare() {
    // Only a player whose stored login is the social one can share; guests are turned away without
    // a message.
    if (app().prefs().GetString(kLoggedTypeKey) != kFacebookType) return;
    auto* sdk = network();
    if (!sdk) return;
    // The preference, when set, replaces the link built from the package name.
    const std::string store = app().prefs().GetString(
        kStorePageSetting, kStoreAppDetails + game::StaticStrings::AndroidPackageName);
    const std::string picture = app().prefs().GetString(kFeatureImageSetting);
    engine::Ref<FacebookManager> self(this);
    sdk->ShareLink(store, kShareTitle, kShareDescription, picture,
                   [self](const services::SocialShareResult& r) {
                       if (self) self->ShareCallback(r);
                   });
}

void FacebookManager::ShareCallback(const services::SocialShareResult& result) {
    // Cancelling and failing end alike, without a reward; the log adds a reason only for a
    // failure.
    if (result.Cancelled || !result.Error.empty()) {
        app().log().info("The share was not made{}{}", result.Error.empty() ? "" : ": ",
                         result.Error);
        return;
    }
    // A share the network names by a post id pays nothing; one it does not name pays.
    if (!result.PostId.empty()) return;
    if (playFabManager)
        playFabManager->addCoinsRequest(game::StaticStrings::rewardCoinsForShareViaFacebook);
}

void FacebookManager::InviteFriends(const std::vector<std::string>& socialIds,
                                    const std::string& message) {
    auto* sdk = network();
    // An empty list stops here, before a request that would name no recipient.
    if (!sdk || socialIds.empty()) return;
    engine::Ref<FacebookManager> self(this);
    sdk->AppRequest(message, socialIds, [self](const services::SocialAppRequestResult& r) {
        if (!self) return;
        if (!r.Error.empty())
            self->app().log().warn("The invitation was not sent: {}", r.Error);
        else
            self->app().log().info("Invitation {} sent to {} friends", r.RequestId, r.To.size());
    });
}

void FacebookManager::destroy() {
    // Removes the whole object, not just this component. Scene changes leave it standing since
    // Awake, so it has to be ended explicitly.
    app().Destroy(gameObject());
}

}  // namespace tumbora::account
