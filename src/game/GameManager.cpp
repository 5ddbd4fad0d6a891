/*
 * Refills the opponent slots with blanks instead of emptying the vectors, so a slot can still be
 * indexed before an opponent arrives.
 */
#include "game/GameManager.hpp"

namespace tumbora::game {

void GameManager::resetAllData() {
    opponentsIDs.assign(kOpponentSlots, std::string());
    opponentsNames.assign(kOpponentSlots, std::string());
    opponentsAvatars.assign(kOpponentSlots, nullptr);
    currentPlayersCount = 0;
    readyPlayersCount = 1;
    gameSceneStarted = false;
    opponentDisconnected = false;
    isVideoLoaded = false;
    isGameLoaded = false;
}

}  // namespace tumbora::game
