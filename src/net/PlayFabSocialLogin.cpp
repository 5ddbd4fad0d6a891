// The social-network login and the link of a social account to a guest or e-mail account.
#include "game/GameManager.hpp"
#include "game/MyPlayerData.hpp"
#include "game/StaticStrings.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/UI.hpp"
#include "platform/services/BackendClient.hpp"

namespace tumbora::net {

using account::MyPlayerData;
using game::GameManager;

namespace {

constexpr const char* kLoggedTypeKey = "LoggedType";
constexpr const char* kFacebookIdKey = "FacebookID";
constexpr const char* kAvatarUrlKey = "PlayerAvatarUrl";
constexpr const char* kFacebookType = "Facebook";
constexpr const char* kSocialAvatar = "fb";

void LogWriteError(spdlog::logger& log, const services::BackendError& e) {
    log.error("Data updated error in user data request: {}: {}", e.code, e.message);
}

}  // namespace

// Signs in with the social network's token, then brings the player record into line with it. The
// success path resets the retry state, queues the record changes and passes them to
// StoreSignInThenJoin as its last step. The failure path either gives up or hands RetryLogin a
// closure that calls this method again with the same token.
void PlayFabManager::LoginWithFacebook(const std::string& accessToken) {
    auto* backend = app().Service<services::BackendClient>();
    if (!backend) {
        app().log().error("Social login impossible: this device has no back-end service");
        return;
    }
    // Callbacks hold this reference instead of a bare this and test it first, because the manager
    // may have been destroyed by the time the back-end answers.
    engine::Ref<PlayFabManager> self(this);
    backend->LoginWithSocialToken(
        accessToken, true,
        [self, backend](const services::LoginResult& result) {
            if (!self) return;
            PlayFabManager& m = *self;
            GameManager& gm = GameManager::Instance();
            // A retry still scheduled from an earlier failure would sign in a second time, so it
            // is cancelled, and the failure count starts again from zero.
            m.CancelInvoke("RetryLogin");
            m.loginFailures = 0;
            m.PlayFabId = result.PlayFabId;
            m.app().log().info("Signed in through the social network as {}{}", result.PlayFabId,
                               result.NewlyCreated ? " (new account)" : "");
            auto& log = m.app().log();
            auto logError = [&log](const services::BackendError& e) { LogWriteError(log, e); };
            if (!result.NewlyCreated) m.CheckIfFirstTitleLogin(m.PlayFabId, true);
            m.StoreDisplayName();
            services::UserDataChanges changes = {{kLoggedTypeKey, kFacebookType},
                                                 {kFacebookIdKey, gm.facebookIDMy}};
            // A new account has no stored name, so the current one joins the batch. For an
            // existing account the stored name wins: it is read back into nameMy, and only a
            // record without a name gets the current name, together with the "fb" avatar index.
            if (result.NewlyCreated) {
                changes.emplace_back(MyPlayerData::PlayerName, gm.nameMy);
            } else {
                backend->GetUserData(
                    m.PlayFabId,
                    [self](const services::UserData& data) {
                        if (!self) return;
                        GameManager& g = GameManager::Instance();
                        const auto name = data.find(MyPlayerData::PlayerName);
                        if (name != data.end()) {
                            g.nameMy = name->second;
                            return;
                        }
                        g.myPlayerData.UpdateUserData(
                            {{MyPlayerData::PlayerName, g.nameMy},
                             {MyPlayerData::AvatarIndexKey, kSocialAvatar}});
                    },
                    logError);
            }
            // Added on both paths, so a returning player's stored picture address is refreshed at
            // each social sign-in.
            changes.emplace_back(kAvatarUrlKey, gm.avatarMyUrl);
            m.StoreSignInThenJoin(std::move(changes), result.NewlyCreated, true);
        },
        [self, accessToken](const services::BackendError& e) {
            if (!self) return;
            // A refusal that is not transient would only be repeated with the same token, so it is
            // logged and ends here. Other errors go to RetryLogin with the delay the back-end
            // asked for.
            if (!IsTransientLoginError(e.code)) {
                self->app().log().error("Social login refused: {}: {}", e.code, e.message);
                return;
            }
            self->RetryLogin("Social login", e.code, e.retryAfterMs, [self, accessToken] {
                // self is tested again because this closure runs later than the callback that
                // created it.
                if (self) self->LoginWithFacebook(accessToken);
            });
        });
}

// Attaches the social account to the account already signed in. isFacebookLinked is raised once
// the request has been issued, so another call returns at the top while the first is pending or
// after it succeeded; the failure callback lowers it again. Without a back-end the method leaves
// before raising the flag, so a later call can still try.
void PlayFabManager::LinkFacebookAccount(const std::string& accessToken) {
    if (isFacebookLinked) return;
    auto* backend = app().Service<services::BackendClient>();
    if (!backend) return;
    engine::Ref<PlayFabManager> self(this);
    backend->LinkSocialAccount(
        accessToken, true,
        [self]() {
            if (!self) return;
            PlayFabManager& m = *self;
            GameManager& gm = GameManager::Instance();
            // The back-end also answers a link of the social account this player linked before;
            // the record shows that one, and its bonus was paid then.
            bool linkedBefore = false;
            // With no record loaded, or no FacebookID in it, the link counts as a first one and
            // earns the bonus. The comparison comes before the update below, which writes that
            // same key.
            if (const auto& record = gm.myPlayerData.data)
                if (auto it = record->find(kFacebookIdKey); it != record->end())
                    linkedBefore = it->second == gm.facebookIDMy;
            m.app().log().info("Social account linked to {}{}", m.PlayFabId,
                               linkedBefore ? " (linked before: no bonus)" : "");
            services::UserDataChanges changes = {{kLoggedTypeKey, kFacebookType},
                                                 {kFacebookIdKey, gm.facebookIDMy},
                                                 {kAvatarUrlKey, gm.avatarMyUrl},
                                                 {MyPlayerData::PlayerName, gm.nameMy},
                                                 {MyPlayerData::AvatarIndexKey, kSocialAvatar}};
            // Coins are sent as a new total, not as an increment: a player holding 300 gets the
            // text of 300 plus the bonus. On a repeated link the key is left out, so the stored
            // coins are not touched.
            if (!linkedBefore)
                changes.emplace_back(MyPlayerData::CoinsKey,
                                     std::to_string(gm.myPlayerData.GetCoins() +
                                                    game::StaticStrings::CoinsForLinkToFacebook));
            gm.myPlayerData.UpdateUserData(changes);
            // The avatar, name and button objects may each be absent, so each is checked on its
            // own and a missing one does not stop the rest.
            if (gm.myAvatarGameObject)
                if (auto* image = gm.myAvatarGameObject->GetComponent<engine::Image>())
                    image->sprite = gm.facebookAvatar;
            if (gm.myNameGameObject)
                if (auto* text = gm.myNameGameObject->GetComponent<engine::Text>())
                    text->text = gm.nameMy;
            if (gm.FacebookLinkButton) gm.FacebookLinkButton->SetActive(false);
            // Called last, so the listener finds the record update already requested and the
            // visible objects already changed.
            if (m.facebookLinked) m.facebookLinked();
        },
        [self](const services::BackendError& e) {
            if (!self) return;
            PlayFabManager& m = *self;
            GameManager& gm = GameManager::Instance();
            m.app().log().error("Linking the social account failed: {}: {}", e.code, e.message);
            // The player may try again; the social component undoes what its sign-in changed.
            m.isFacebookLinked = false;
            if (gm.FacebookLinkButton) gm.FacebookLinkButton->SetActive(true);
            if (gm.fbButtonMainMenu) gm.fbButtonMainMenu->SetActive(false);
            if (m.facebookLinkFailed) m.facebookLinkFailed(e.code);
        });
    isFacebookLinked = true;
}

}  // namespace tumbora::net
