#pragma once
// The table's view of the game rules: the turn controller of the board in play.
#include "game/InterfaceRef.hpp"

namespace tumbora::game {

class IMiniGame {
  public:
    virtual ~IMiniGame() = default;

    virtual void setMyTurn() = 0;        // the local player's turn begins
    virtual void setOpponentTurn() = 0;  // the local player's turn has ended
    virtual void CheckShot() = 0;
    virtual void BotTurn(bool first) = 0;  // a bot's roll; `first` at the start of its turn
};

// A reference to the turn controller that turns null when the controller is destroyed (with its
// scene). The controller is an engine object (a component) implementing IMiniGame.
using MiniGameRef = InterfaceRef<IMiniGame>;

}  // namespace tumbora::game
