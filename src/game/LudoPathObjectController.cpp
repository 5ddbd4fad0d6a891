#include "game/LudoPathObjectController.hpp"

#include <algorithm>

#include "game/LudoGameController.hpp"
#include "game/LudoPawnController.hpp"
#include "platform/engine/UI.hpp"

namespace tumbora::game {

void LudoPathObjectController::Awake() {
    if (auto* picture = GetComponent<engine::Image>()) picture->SetEnabled(false);
}

// On a seated board the core's list changes and this one is copied from it; before the board
// is set up only this list exists.
void LudoPathObjectController::AddPawn(LudoPawnController* pawn) {
    if (!pawn) return;
    auto* game = pawn->ludoController.get();
    if (rules::Board* board = game ? game->Core() : nullptr;
        board && pawn->coreId() != rules::kNoPawn) {
        board->squares[squareId].AddPawn(pawn->coreId());
        game->SyncBoard();
        return;
    }
    if (std::find(pawns.begin(), pawns.end(), pawn) == pawns.end()) pawns.emplace_back(pawn);
}

void LudoPathObjectController::RemovePawn(LudoPawnController* pawn) {
    if (!pawn) return;
    auto* game = pawn->ludoController.get();
    if (rules::Board* board = game ? game->Core() : nullptr;
        board && pawn->coreId() != rules::kNoPawn) {
        board->squares[squareId].RemovePawn(pawn->coreId());
        game->SyncBoard();
        return;
    }
    if (auto it = std::find(pawns.begin(), pawns.end(), pawn); it != pawns.end()) pawns.erase(it);
}

}  // namespace tumbora::game
