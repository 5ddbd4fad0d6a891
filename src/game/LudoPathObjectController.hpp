#pragma once
// One square of the board: an invisible marker over the board picture that lists the pawns
// resting on it. The list mirrors the rules core's square (the turn controller's board is the
// one source of truth); AddPawn and RemovePawn change the core's list and the mirror with it.
#include <vector>

#include "platform/engine/Component.hpp"
#include "platform/engine/Object.hpp"
#include "rules/Types.hpp"

namespace tumbora::game {

class LudoPawnController;
class LudoGameController;

class LudoPathObjectController : public engine::Component {
  public:
    // Board data: the core's id of this square.
    rules::SquareId squareId = 0;
    // Protected: no captures and no joints happen here. The core knows which squares are; the
    // flag is copied from it once the board is set up.
    bool isProtectedPlace = false;

    // Pawns resting here, in order of arrival (a walking pawn is on no square).
    std::vector<engine::Ref<LudoPawnController>> pawns;

    // Appends a pawn (a pawn already listed is not listed twice) / removes its first occurrence.
    void AddPawn(LudoPawnController* pawn);
    void RemovePawn(LudoPawnController* pawn);

    // Hides the square's own picture: squares are markers only.
    void Awake() override;
};

}  // namespace tumbora::game
