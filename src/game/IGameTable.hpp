#pragma once
// The game's view of the table: what the rules components (the turn controller, the dice, the
// pawns) ask of the table of the game scene. The table (table::GameGUIController) implements it;
// the turn controller finds it on its GameGui object. The table's view of the game is IMiniGame.
#include "game/InterfaceRef.hpp"
#include "platform/engine/Audio.hpp"

namespace tumbora::game {

class IGameTable {
  public:
    virtual ~IGameTable() = default;

    // The seat whose turn it is (index in GameManager::playerObjects).
    virtual int GetCurrentPlayerIndex() = 0;
    virtual void PauseTimers() = 0;
    virtual void restartTimer() = 0;
    // The current seat's turn is over.
    virtual void SendFinishTurn() = 0;
    // The current seat brought its last required pawn home.
    virtual void FinishedGame() = 0;
    // The sound of the local player's turn; null when the table has none.
    virtual engine::AudioSource* MyTurnSound() = 0;
    // Every seat has reported ready and the game is under way.
    virtual bool PlayersAllReady() const = 0;
    // The finish window is up: the game is over at this table.
    virtual bool FinishWindowShown() const = 0;
    // The local player's roll moves no pawn (or was a third six): the turn passes, say why.
    virtual void NoMoveForRoll(int roll, bool thirdSix) = 0;
};

using GameTableRef = InterfaceRef<IGameTable>;

}  // namespace tumbora::game
