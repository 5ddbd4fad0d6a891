// The manager's creation, registration and subscriptions.
#include "net/PlayFabManager.hpp"

#include "game/GameManager.hpp"
#include "game/StaticStrings.hpp"
#include "net/StaticGameVariablesController.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/services/BackendClient.hpp"

namespace tumbora::net {

namespace {
constexpr int kBackendRequestTimeoutMs = 3000;
}  // namespace

PlayFabManager::PlayFabManager() {
    raiseEventOptions.Receivers = services::ReceiverGroup::All;
    sendOptions.Reliability = true;
}

void PlayFabManager::Awake() {
    // The title id and time-out are set in Awake so that they are in place before Start and any
    // login that follows.
    if (auto* backend = app().Service<services::BackendClient>()) {
        // Connections to the back-end are kept open by the transport itself.
        backend->Settings().TitleId = game::StaticStrings::PlayFabTitleID();
        backend->Settings().RequestTimeoutMs = kBackendRequestTimeoutMs;
    } else {
        app().log().error("PlayFabManager: this device has no back-end service");
    }
    // Stays null on a device without a room client, which is why the methods below test it before
    // use.
    room_ = app().Service<services::RoomClient>();
    if (room_) {
        // This subscription lasts from Awake to OnDestroy, so room events still arrive while the
        // component is disabled, unlike the callbacks added in OnEnable. The handler holds a bare
        // `this` and must be removed before the manager goes.
        eventListener_ =
            room_->AddEventListener([this](const services::EventData& e) { OnEvent(e); });
    } else {
        app().log().error("PlayFabManager: this device has no room client");
    }
    app().DontDestroyOnLoad(gameObject());
}

void PlayFabManager::Start() {
    isFacebookLinked = false;
    checkAndroidPermissions();
    game::GameManager::Instance().playfabManager = this;
    // The container may be inactive, hence this search. If it or its component is missing,
    // avatarSprites stays as it was.
    if (auto* holder = app().FindIncludingInactive("StaticGameVariablesContainer"))
        if (auto* statics = holder->GetComponent<StaticGameVariablesController>())
            avatarSprites = statics->avatars;
}

void PlayFabManager::OnEnable() {
    // The flag keeps a repeated enable from registering the manager twice, which would deliver
    // each callback twice.
    if (!room_ || callbacksAdded_) return;
    room_->AddCallbackTarget(this);
    stateListener_ = room_->AddStateChangedListener(
        [this](services::ClientState from, services::ClientState to) { OnStateChanged(from, to); });
    callbacksAdded_ = true;
}

void PlayFabManager::OnDisable() {
    // Undoes exactly what OnEnable did, and does nothing on a second call.
    if (!room_ || !callbacksAdded_) return;
    room_->RemoveCallbackTarget(this);
    room_->RemoveStateChangedListener(stateListener_);
    stateListener_ = 0;
    callbacksAdded_ = false;
}

void PlayFabManager::OnDestroy() {
    // Called directly so that the callbacks are gone whatever state the component was in; the flag
    // makes it harmless after an earlier disable.
    OnDisable();
    // An id of 0 means no subscription, so each listener is removed once and then reset.
    if (levelLoadedListener_) app().sceneLoaded.RemoveListener(levelLoadedListener_);
    levelLoadedListener_ = 0;
    DetachChat();
    if (room_ && eventListener_) room_->RemoveEventListener(eventListener_);
    eventListener_ = 0;
}

}  // namespace tumbora::net
