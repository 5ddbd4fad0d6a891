#pragma once
// One seat at the table, a human or a bot. Made by the table when a game starts and shared
// through GameManager::playerObjects; it lives as long as the seat list holding it.
#include <array>
#include <string>

#include "game/MyPlayerData.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/Object.hpp"
#include "platform/engine/Resources.hpp"

namespace tumbora::game {

// An engine::Object so that a record arriving after the seat is gone is dropped, not written.
class PlayerObject : public engine::Object {
  public:
    using SceneObject = engine::Ref<engine::GameObject>;

    // Keeps the three values. An id containing "_BOT" makes a bot seat with a drawn record;
    // any other id is a player's back-end id, whose record is requested and fills `data` when
    // it arrives (until then `data` is empty).
    PlayerObject(std::string name, std::string id, engine::SpriteRef avatar);

    // Requests the record of the player with back-end id `id` into `data`. A failure is logged
    // and leaves `data` as it was.
    void getPlayerDataRequest(const std::string& id);

    std::string name;
    std::string id;
    engine::SpriteRef avatar;  // may be empty
    bool isBot = false;
    account::MyPlayerData data;

    // Filled by the table when it seats the players.
    SceneObject dice;
    std::array<SceneObject, 4> pawns;  // in pawn index order
    SceneObject homeLockObjects;       // the home-entry lock shown in Master mode
    bool canEnterHome = false;         // set by this seat's first capture
    int finishedPawns = 0;
    SceneObject timer;
    SceneObject AvatarObject;
    SceneObject ChatBubble;
    SceneObject ChatBubbleText;
    SceneObject ChatbubbleImage;
    int videochatInvite = 0;
};

}  // namespace tumbora::game
