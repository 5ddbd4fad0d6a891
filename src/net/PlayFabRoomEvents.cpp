/*
 * Subscribes to the room client's events for the component's lifetime and turns each ready report
 * into one increment of the shared ready-player count.
 */
#include "net/PlayFabRoomEvents.hpp"

#include "game/GameManager.hpp"
#include "platform/engine/Application.hpp"
#include "platform/services/RoomClient.hpp"

namespace tumbora::net {

void PlayFabRoomEvents::Awake() {
    room_ = app().Service<services::RoomClient>();
    if (!room_) {
        app().log().error("PlayFabManager: this device has no room client; ready reports are not counted");
        return;
    }
    listener_ = room_->AddEventListener([this](const services::EventData& e) { OnEvent(e); });
}

void PlayFabRoomEvents::OnDestroy() {
    // listener_ is still 0 if Awake found no room client, so nothing is removed then.
    if (room_ && listener_) room_->RemoveEventListener(listener_);
    listener_ = 0;
}

void PlayFabRoomEvents::OnEvent(const services::EventData& event) {
    if (event.Code == kReadyToPlayEvent) ++game::GameManager::Instance().readyPlayersCount;
}

}  // namespace tumbora::net
