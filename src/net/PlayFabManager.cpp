// The manager's creation and registration.
#include "net/PlayFabManager.hpp"

#include "game/GameManager.hpp"
#include "game/StaticStrings.hpp"
#include "platform/engine/Application.hpp"
#include "platform/services/BackendClient.hpp"

namespace tumbora::net {

namespace {
constexpr int kBackendRequestTimeoutMs = 3000;
}  // namespace

void PlayFabManager::Awake() {
    if (auto* backend = app().Service<services::BackendClient>()) {
        // Connections to the back-end are kept open by the transport itself.
        backend->Settings().TitleId = game::StaticStrings::PlayFabTitleID();
        backend->Settings().RequestTimeoutMs = kBackendRequestTimeoutMs;
    } else {
        app().log().error("PlayFabManager: this device has no back-end service");
    }
    app().DontDestroyOnLoad(gameObject());
}

void PlayFabManager::Start() { game::GameManager::Instance().playfabManager = this; }

}  // namespace tumbora::net
