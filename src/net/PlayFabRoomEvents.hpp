#pragma once
// The persistent manager's share of the table's room events: every ReadyToPlay received (the
// local player's own included) adds one to GameManager::readyPlayersCount. It sits beside
// PlayFabManager on its object and lives as long, so no ready report is lost while the game
// scene loads.
#include <cstdint>

#include "platform/engine/Component.hpp"

namespace tumbora::services {
class RoomClient;
struct EventData;
}  // namespace tumbora::services

namespace tumbora::net {

inline constexpr std::uint8_t kReadyToPlayEvent = 179;

class PlayFabRoomEvents : public engine::Component {
public:
    void OnEvent(const services::EventData& event);
    void Awake() override;
    void OnDestroy() override;

private:
    services::RoomClient* room_ = nullptr;
    int listener_ = 0;
};

}  // namespace tumbora::net
