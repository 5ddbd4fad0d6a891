#pragma once
// The game table as the rules engine's components call it: the current seat, the turn timers,
// the end of a turn and the finish of a seat. The table fills in the behaviour; the pawns, the
// dice and the turn controller reach it only through these members.
#include "platform/engine/Audio.hpp"
#include "platform/engine/Component.hpp"
#include "platform/engine/Object.hpp"

namespace tumbora::table {

class GameGUIController : public engine::Component {
public:
    // Index in GameManager::playerObjects of the seat whose turn it is.
    int currentPlayerIndex = 0;
    // Played when the local player may roll.
    engine::Ref<engine::AudioSource> myTurnSource;

    virtual int GetCurrentPlayerIndex() { return currentPlayerIndex; }
    // Pause the current seat's timer.
    virtual void PauseTimers() = 0;
    // Refill and resume the current seat's timer.
    virtual void restartTimer() = 0;
    // End the current turn and pass it on.
    virtual void SendFinishTurn() = 0;
    // The current seat has brought home the pawns its mode requires.
    virtual void FinishedGame() = 0;
};

}  // namespace tumbora::table
