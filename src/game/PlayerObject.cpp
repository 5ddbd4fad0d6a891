/*
 * Builds a table seat and obtains its user record: a bot's is drawn on the spot, while a player's
 * is requested from the back-end and filled in by the reply.
 */
#include "game/PlayerObject.hpp"

#include "platform/engine/Application.hpp"
#include "platform/services/BackendClient.hpp"

namespace tumbora::game {

PlayerObject::PlayerObject(std::string name_, std::string id_, engine::SpriteRef avatar_)
    : name(std::move(name_)), id(std::move(id_)), avatar(std::move(avatar_)) {
    if (id.find("_BOT") != std::string::npos) {
        isBot = true;
        // Passing false keeps a seat's record from overwriting the local player's avatar and name
        // in the session.
        data = account::MyPlayerData(account::MyPlayerData::BotUserData(), false);
    } else {
        getPlayerDataRequest(id);
    }
}

void PlayerObject::getPlayerDataRequest(const std::string& playerId) {
    auto& device = engine::Application::Current();
    auto* backend = device.Service<services::BackendClient>();
    if (!backend) {
        device.log().error("Player data of {} not requested: this device has no back-end service",
                           playerId);
        return;
    }
    // The reply may come after the seat is destroyed, so the callback holds a reference it can
    // test instead of a plain `this`.
    engine::Ref<PlayerObject> seat(this);
    backend->GetUserData(
        playerId,
        [seat](const services::UserData& result) {
            if (seat) seat->data = account::MyPlayerData(result, false);
        },
        [log = &device.log(), playerId](const services::BackendError& error) {
            log->error("Player data request of {} failed: {}: {}", playerId, error.code,
                       error.message);
        });
}

}  // namespace tumbora::game
