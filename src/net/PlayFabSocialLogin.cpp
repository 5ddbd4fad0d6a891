// The social-network login and the link of a social account to a guest or e-mail account.
#include <algorithm>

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
// Retries of the social login grow from the first pause to the last and stay there.
constexpr double kFirstRetrySeconds = 0.5;
constexpr double kLastRetrySeconds = 5.0;

// Failures that may pass by themselves; a refused token or account does not.
bool WorthRetrying(const services::BackendError& e) {
    return e.code == "ServiceUnavailable" || e.code == "RequestTimeout" ||
           e.code == "TooManyRequests" || e.code == "StorageFailure";
}

void LogWriteError(spdlog::logger& log, const services::BackendError& e) {
    log.error("Data updated error in user data request: {}: {}", e.code, e.message);
}

}  // namespace

void PlayFabManager::LoginWithFacebook(const std::string& accessToken) {
    auto* backend = app().Service<services::BackendClient>();
    if (!backend) {
        app().log().error("Social login impossible: this device has no back-end service");
        return;
    }
    engine::Ref<PlayFabManager> self(this);
    backend->LoginWithSocialToken(
        accessToken, true,
        [self, backend](const services::LoginResult& result) {
            if (!self) return;
            PlayFabManager& m = *self;
            GameManager& gm = GameManager::Instance();
            m.CancelInvoke("LoginWithFacebook");
            m.socialLoginRetrySeconds_ = 0;
            m.PlayFabId = result.PlayFabId;
            m.app().log().info("Signed in through the social network as {}{}", result.PlayFabId,
                               result.NewlyCreated ? " (new account)" : "");
            auto& log = m.app().log();
            auto logError = [&log](const services::BackendError& e) { LogWriteError(log, e); };
            if (result.NewlyCreated) {
                m.setInitNewAccountData(true);
                gm.myPlayerData.UpdateUserData({{MyPlayerData::AvatarIndexKey, kSocialAvatar}});
            } else {
                m.CheckIfFirstTitleLogin(m.PlayFabId, true);
            }
            backend->UpdateUserTitleDisplayName(
                m.PlayFabId, [](const std::string&) {},
                [&log](const services::BackendError& e) {
                    log.error("Setting the display name failed: {}: {}", e.code, e.message);
                });
            services::UserDataChanges changes = {{kLoggedTypeKey, kFacebookType},
                                                 {kFacebookIdKey, gm.facebookIDMy}};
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
            changes.emplace_back(kAvatarUrlKey, gm.avatarMyUrl);
            gm.myPlayerData.UpdateUserData(changes);
            m.GetPhotonToken();
        },
        [self, accessToken](const services::BackendError& e) {
            if (!self) return;
            PlayFabManager& m = *self;
            if (!WorthRetrying(e)) {
                m.app().log().error("Social login refused: {}: {}", e.code, e.message);
                return;
            }
            // Again after a pause that grows, or the service's own when it names one.
            static constexpr const char* kRetry = "LoginWithFacebook";
            m.socialLoginRetrySeconds_ =
                std::clamp(m.socialLoginRetrySeconds_ * 2, kFirstRetrySeconds, kLastRetrySeconds);
            const double wait =
                std::max(m.socialLoginRetrySeconds_, static_cast<double>(e.retryAfterMs) / 1000);
            m.app().log().warn("Social login failed ({}: {}); trying again in {:.1f} s", e.code,
                               e.message, wait);
            m.Invoke(kRetry, wait, [self, accessToken] {
                if (self) self->LoginWithFacebook(accessToken);
            });
        });
}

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
            m.app().log().info("Social account linked to {}", m.PlayFabId);
            const int coins =
                gm.myPlayerData.GetCoins() + game::StaticStrings::CoinsForLinkToFacebook;
            gm.myPlayerData.UpdateUserData({{kLoggedTypeKey, kFacebookType},
                                            {kFacebookIdKey, gm.facebookIDMy},
                                            {kAvatarUrlKey, gm.avatarMyUrl},
                                            {MyPlayerData::PlayerName, gm.nameMy},
                                            {MyPlayerData::AvatarIndexKey, kSocialAvatar},
                                            {MyPlayerData::CoinsKey, std::to_string(coins)}});
            if (gm.myAvatarGameObject)
                if (auto* image = gm.myAvatarGameObject->GetComponent<engine::Image>())
                    image->sprite = gm.facebookAvatar;
            if (gm.myNameGameObject)
                if (auto* text = gm.myNameGameObject->GetComponent<engine::Text>())
                    text->text = gm.nameMy;
            if (gm.FacebookLinkButton) gm.FacebookLinkButton->SetActive(false);
            if (m.facebookLinked) m.facebookLinked();
        },
        [self](const services::BackendError& e) {
            if (self)
                self->app().log().error("Linking the social account failed: {}: {}", e.code,
                                        e.message);
        });
    isFacebookLinked = true;
}

}  // namespace tumbora::net
