// The guest login: the back-end account bound to the installation's identifier.
#include <cstdio>

#include "game/GameManager.hpp"
#include "game/MyPlayerData.hpp"
#include "game/StaticStrings.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/Application.hpp"
#include "platform/services/BackendClient.hpp"

namespace tumbora::net {

using account::MyPlayerData;
using game::GameManager;

namespace {

constexpr const char* kInstallationIdKey = "unique_identifier";
constexpr const char* kLoggedTypeKey = "LoggedType";
// A failed login is sent again after this pause (or the service's own back-off), so that a
// service that is down is not flooded.
constexpr double kLoginRetrySeconds = 1.0;

// A random (version 4) GUID in its 36-character hyphenated lower-case form.
std::string NewGuid(engine::Random& random) {
    unsigned char b[16];
    for (auto& byte : b)
        byte = static_cast<unsigned char>(random.RangeInclusive(0, 255));
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

}  // namespace

void PlayFabManager::Login() {
    auto* backend = app().Service<services::BackendClient>();
    if (!backend) {
        app().log().error("Guest login impossible: this device has no back-end service");
        return;
    }
    auto& prefs = app().prefs();
    std::string id = prefs.GetString(kInstallationIdKey);
    if (id.empty()) {
        id = NewGuid(app().random());
        prefs.SetString(kInstallationIdKey, id);
        prefs.Save();
    }
    engine::Ref<PlayFabManager> self(this);
    backend->LoginWithCustomID(
        id, true,
        [self, backend](const services::LoginResult& result) {
            if (!self) return;
            PlayFabManager& m = *self;
            m.PlayFabId = result.PlayFabId;
            m.app().log().info("Signed in as guest {}{}", result.PlayFabId,
                               result.NewlyCreated ? " (new account)" : "");
            services::UserDataChanges changes;
            if (result.NewlyCreated) {
                m.setInitNewAccountData(false);
                std::string name = "Player";
                for (int i = 0; i < 6; ++i)
                    name += char('0' + m.app().random().RangeInclusive(0, 8));
                changes = {{MyPlayerData::PlayerName, name},
                           {MyPlayerData::CoinsKey,
                            std::to_string(game::StaticStrings::initCoinsCountGuest)}};
            } else {
                m.CheckIfFirstTitleLogin(m.PlayFabId, false);
            }
            changes.emplace_back(kLoggedTypeKey, "Guest");
            backend->UpdateUserTitleDisplayName(
                m.PlayFabId, [](const std::string&) {},
                [log = &m.app().log()](const services::BackendError& e) {
                    log->error("Setting the display name failed: {}: {}", e.code, e.message);
                });
            GameManager::Instance().myPlayerData.UpdateUserData(changes);
            m.app().prefs().SetString(kLoggedTypeKey, "Guest");
            m.app().prefs().Save();
            m.GetPhotonToken();
        },
        [self](const services::BackendError& error) {
            if (!self) return;
            self->app().log().error("Guest login failed: {}: {}; trying again", error.code,
                                    error.message);
            const double wait = std::max(kLoginRetrySeconds, error.retryAfterMs / 1000.0);
            self->Invoke("Login", wait, [self] {
                if (self) self->Login();
            });
        });
}

void PlayFabManager::CheckIfFirstTitleLogin(const std::string& id, bool fb) {
    auto* backend = app().Service<services::BackendClient>();
    if (!backend) return;
    engine::Ref<PlayFabManager> self(this);
    backend->GetUserData(
        id,
        [self, fb](const services::UserData& data) {
            if (self && !data.count(MyPlayerData::TitleFirstLoginKey))
                self->setInitNewAccountData(fb);
        },
        [log = &app().log()](const services::BackendError& e) {
            log->error("Reading the record for the first title login failed: {}: {}", e.code,
                       e.message);
        });
}

}  // namespace tumbora::net
