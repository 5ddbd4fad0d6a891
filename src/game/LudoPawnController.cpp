/*
 * Carries a pawn's move from the tap or the replay through to the next roll or the end of the
 * turn. MakeMove and MakeMovePC both enter Move, which goes through Walk to a walk along the path
 * or to the exit from the yard. The core's board changes when the move starts and again in
 * MoveFinished; the coroutines in between only animate. SyncBoard follows each change, so the
 * mirrored fields are fresh before they are read again. The turn's state is shared through
 * GameManager (diceShot, isDiceRolled, autoDiceRoll) and the turn controller (steps,
 * nextShotPossible).
 */
#include "game/LudoPawnController.hpp"

#include <string>

#include "game/GameDiceController.hpp"
#include "game/GameEnums.hpp"
#include "game/GameManager.hpp"
#include "game/LudoGameController.hpp"
#include "game/LudoPathObjectController.hpp"
#include "platform/engine/Application.hpp"
#include "platform/protocol/RoomEvents.hpp"
#include "platform/services/RoomClient.hpp"
#include "rules/Choice.hpp"
#include "rules/Move.hpp"
#include "rules/MoveCheck.hpp"
#include "rules/Spread.hpp"

namespace tumbora::game {

// The yard place and normal size are read from the rectangle here, so the pawn must already stand
// in its yard at that size. Later animations return to these values.
void LudoPawnController::Awake() {
    rect = &transform();
    initScale = transform().localScale;
    initPosition = transform().anchoredPosition;
    if (dice) diceController = dice->GetComponent<GameDiceController>();
    if (auto* specific = app().FindIncludingInactive("GameSpecific"))
        ludoController = specific->GetComponent<LudoGameController>();
    if (!ludoController)
        app().log().error("pawn '{}' found no turn controller", gameObject().Path());
    button = GetComponent<engine::Button>();
    if (button) {
        button->interactable = false;
        button->onClick.AddListener([this] { MakeMove(); });
    }
    canMakeJoint = GameManager::Instance().mode == MyGameMode::Master;
}

LudoGameController* LudoPawnController::Game() const {
    return ludoController.get();
}

// While a bot is the current player the pawn stays untappable even for `active` true, so
// CheckIfCanMove can be asked for a bot's pawns without showing markers.
void LudoPawnController::Highlight(bool active) {
    const auto& current = GameManager::Instance().currentPlayer;
    const bool on = active && !(current && current->isBot);
    if (button) button->interactable = on;
    if (highlight) highlight->SetActive(on);
}

bool LudoPawnController::CheckIfCanMove(int steps) {
    const bool may = CheckIfCanMoveForAutoRollDice(steps);
    if (may) Highlight(true);
    return may;
}

// False for a roll outside 1 to 6, and for a pawn not bound to a board. The call to Core() may
// itself set the board up, since that happens on first use.
bool LudoPawnController::CheckIfCanMoveForAutoRollDice(int steps) const {
    auto* game = Game();
    const rules::Board* board = game ? game->Core() : nullptr;
    if (!board || coreId_ == rules::kNoPawn || steps < 1 || steps > 6) return false;
    return rules::CanMove(*board, coreId_, steps);
}

int LudoPawnController::GetMoveScore(int steps) const {
    auto* game = Game();
    const rules::Board* board = game ? game->Core() : nullptr;
    if (!board || coreId_ == rules::kNoPawn) return 0;
    return rules::GetMoveScore(*board, coreId_, steps);
}

void LudoPawnController::MakeMove() {
    Move(true);
}
void LudoPawnController::MakeMovePC() {
    Move(false);
}

// The order matters: announce, halve for a joint, mark whose move it is, then walk. MoveFinished
// later reads myTurn and diceShot to decide whether this device goes on with the turn.
void LudoPawnController::Move(bool local) {
    auto* game = Game();
    if (!game || !game->Core() || coreId_ == rules::kNoPawn) {
        app().log().error("pawn '{}' cannot move: it is not on a seated board",
                          gameObject().Path());
        return;
    }
    if (local) {
        // Without a table the pawn's own seat is announced.
        const int seat = game->gui() ? game->gui()->GetCurrentPlayerIndex() : playerIndex;
        // Built before the halving below, so the full roll is sent: a replay also passes through
        // Move and halves the value itself. For a joint rolling 4, the message says 4 and both
        // pawns walk 2. A failed announcement is only logged, and the move still goes on here.
        const std::string content = protocol::Format(protocol::PawnMove{index, seat, game->steps});
        auto* room = app().Service<services::RoomClient>();
        if (!room || !room->RaiseEvent(protocol::Code(EnumGame::PawnMove), content,
                                       {services::ReceiverGroup::Others}, {true}))
            app().log().warn("move '{}' of pawn '{}' not announced: not in a room", content,
                             gameObject().Path());
    }
    if (pawnInJoint) game->steps /= 2;
    // Both walkers of a joint carry the flag: the joint's leader, tapped or not, does the arrival.
    myTurn = local;
    if (auto* partner = pawnInJoint.get()) partner->myTurn = local;
    if (local) {
        GameManager::Instance().diceShot = true;
        if (auto* gui = game->gui()) gui->PauseTimers();
        game->Unhighlight();
    }
    Walk(game->steps);
}

// A pawn in the yard ignores `steps` and always lands on the first square of its path. A joint's
// partner gets the same number of steps as this pawn, so both end on the same square.
void LudoPawnController::Walk(int steps) {
    if (currentPosition < 0) {
        GoToStartPosition();
        return;
    }
    if (auto* partner = pawnInJoint.get()) partner->MoveBySteps(steps);
    MoveBySteps(steps);
}

// Drops the steps not yet played and runs the arrival at once, so the board is complete before
// anything else changes it. Does nothing for a pawn at rest.
void LudoPawnController::FinishPendingWalk() {
    if (!walking_) return;
    StopAllCoroutines();
    MoveFinished();
}

void LudoPawnController::MoveBySteps(int steps) {
    FinishPendingWalk();
    auto* game = Game();
    rules::Board* board = game ? game->Core() : nullptr;
    // Kept from before BeginWalk, because SyncBoard rewrites currentPosition while the departure
    // square is still needed below.
    const int from = currentPosition;
    // The move check keeps walks inside the path; a walk that would leave it is refused here
    // rather than read past the path's end.
    if (!board || coreId_ == rules::kNoPawn || from < 0 || steps < 1 ||
        from + steps >= int(path.size()) || from + steps >= rules::kPathLength) {
        app().log().error("pawn '{}' refused a walk of {} from {}", gameObject().Path(), steps,
                          from);
        if (game) ++game->refusedMoves;
        return;
    }
    rules::BeginWalk(*board, coreId_, steps);
    game->SyncBoard();
    // The pawns left behind on the departure square are spread again, now that this one is off its
    // list.
    RepositionPawns(board->squares[board->PathOf(coreId_)[from]].count, from);
    gameObject().SetAsLastSibling();
    walking_ = true;
    // All steps start together and each waits for its own turn. With 0.13 seconds per square, a
    // walk of 3 has steps beginning at 0, 0.13 and 0.26 and arrives at 0.39. Only the final step
    // is marked last, so the arrival runs once.
    for (int k = 0; k < steps; ++k) {
        const engine::Vec2 a = PositionOf(path[from + k]->gameObject());
        const engine::Vec2 b = PositionOf(path[from + k + 1]->gameObject());
        StartCoroutine(AnimationStep(k, a, b, singlePathSpeed, k == steps - 1, true));
    }
}

// A return to the yard that is still animating is ended first; otherwise two animations would
// write the same position.
void LudoPawnController::GoToStartPosition() {
    FinishPendingWalk();
    auto* game = Game();
    rules::Board* board = game ? game->Core() : nullptr;
    if (!board || coreId_ == rules::kNoPawn || path.empty() || !path[0]) {
        app().log().error("pawn '{}' cannot leave its yard", gameObject().Path());
        return;
    }
    rules::LeaveYard(*board, coreId_);
    game->SyncBoard();
    gameObject().SetAsLastSibling();
    walking_ = true;
    StartCoroutine(AnimationStep(0, initPosition, PositionOf(path[0]->gameObject()),
                                 MoveToStartPositionSpeed, true, true));
}

void LudoPawnController::GoToInitPosition(bool /*callEnd*/) {
    auto* game = Game();
    rules::Board* board = game ? game->Core() : nullptr;
    if (!board || coreId_ == rules::kNoPawn) {
        ShowReturnToYard();
        return;
    }
    // The core also takes the pawns off their square, so no caller can leave them listed.
    const rules::PawnId partner = rules::SendToYard(*board, coreId_);
    game->SyncBoard();
    ShowReturnToYard();
    if (auto* other = game->PawnOf(partner)) other->ShowReturnToYard();
}

// Running steps are stopped first, or they would keep pulling the pawn along its old walk. The
// single top is restored because a pawn in the yard belongs to no joint.
void LudoPawnController::ShowReturnToYard() {
    StopAllCoroutines();
    if (killedPawnSound) killedPawnSound->Play();
    gameObject().SetAsLastSibling();
    if (pawnTop) pawnTop->gameObject().SetActive(true);
    if (pawnTopMultiple) pawnTopMultiple->gameObject().SetActive(false);
    walking_ = true;
    StartCoroutine(AnimationStep(0, transform().anchoredPosition, initPosition,
                                 MoveToStartPositionSpeed, true, false));
}

engine::Routine LudoPawnController::AnimationStep(int delay, engine::Vec2 from, engine::Vec2 to,
                                                  float time, bool last, bool withSound) {
    // Every step is timed from the moment the walk started, so frame boundaries never add up.
    const double begin = app().time() + double(singlePathSpeed) * delay;
    // Enlarged for the whole walk; MoveFinished puts the normal size back.
    transform().localScale = {initScale.x * 1.2f, initScale.y * 1.2f, initScale.z};
    if (delay > 0) co_await engine::WaitForSeconds{double(singlePathSpeed) * delay};
    if (withSound) PlayStepSound();
    for (;;) {
        // A duration of zero or less counts as finished, so the pawn jumps straight to `to`.
        const double t = time > 0 ? (app().time() - begin) / time : 1.0;
        if (t >= 1) break;
        UpdatePosition(engine::Lerp(from, to, float(t < 0 ? 0 : t)));
        co_await engine::NextFrame{};
    }
    // Frames rarely fall exactly on the end time, so the exact end point is set here.
    UpdatePosition(to);
    if (last) MoveFinished();
}

// Cycles through the sounds: with three of them, successive steps play 0, 1, 2, 0. An empty slot
// is silent but still uses up its turn.
void LudoPawnController::PlayStepSound() {
    if (sound.empty()) return;
    const auto& source = sound[size_t(currentAudioSource) % sound.size()];
    ++currentAudioSource;
    if (source) source->Play();
}

void LudoPawnController::MoveFinished() {
    // Cleared before anything else, so a SettleWalks reached from the code below finds no walk
    // here and cannot process the arrival twice.
    walking_ = false;
    resetScale();
    auto* game = Game();
    rules::Board* board = game ? game->Core() : nullptr;
    if (!board || coreId_ == rules::kNoPawn) return;
    GameManager& gm = GameManager::Instance();
    // Every device counts a bot's pawns home, so that any of them can take the bots over; only
    // the device that plays the bots goes on with the bot's turn.
    const bool botSeat = gm.currentPlayer && gm.currentPlayer->isBot;
    const bool botTurn = botSeat && game->DrivesBots();
    const rules::ArrivalResult r = rules::Arrive(*board, coreId_, myTurn || botSeat);
    game->SyncBoard();
    // A split joint's follower whose leader arrived first: the leader spread both, and this
    // walk's last step then put the follower back at the centre at its normal size.
    if (r.status == rules::ArrivalStatus::AlreadyListed && !board->pawns[coreId_].InJoint())
        RepositionPawns(board->squares[r.square].count, currentPosition);
    // Back in the yard, or a joint's follower (its leader handles both), or done already.
    if (r.status != rules::ArrivalStatus::Processed) return;
    if (game->onArrival) game->onArrival();

    if (r.capturedCount > 0) {
        // A capture earns another roll whatever the value rolled was.
        game->nextShotPossible = true;
        // The moving seat may now enter its home stretch: its lock goes.
        const size_t seat = board->pawns[coreId_].seat;
        if (seat < gm.playerObjects.size())
            if (auto& lock = gm.playerObjects[seat]->homeLockObjects) lock->SetActive(false);
        // The arrival has already changed the board for these pawns, so only their animation runs;
        // GoToInitPosition would send them to the yard a second time.
        for (int i = 0; i < r.capturedCount; ++i)
            if (auto* captured = game->PawnOf(r.captured[i])) captured->ShowReturnToYard();
    }
    if (r.respread) RepositionPawns(board->squares[r.square].count, currentPosition);
    if (r.reachedHome && inHomeSound) inHomeSound->Play();

    auto* gui = game->gui();
    // Only the device that plays this seat acts on a pawn reaching home: the seat's last one
    // finishes its game and returns before any further roll or hand-over, an earlier one earns
    // another roll.
    if ((myTurn || botTurn) && r.reachedHome) {
        gm.autoDiceRoll = false;
        if (r.seatFinished) {
            if (gui) gui->FinishedGame();
            gm.isDiceRolled = false;
            return;
        }
        game->nextShotPossible = true;
    }
    if (!((myTurn && gm.diceShot) || botTurn)) {
        // Another human's replayed move: that player's device goes on with the turn.
        if (gui) gui->restartTimer();
        gm.isDiceRolled = false;
        gm.autoDiceRoll = false;
        return;
    }
    // Set by the six rule when the value was rolled, or above by a capture or a pawn reaching
    // home. The same seat rolls again and no finish is sent.
    if (game->nextShotPossible) {
        if (auto* die = game->CurrentDice()) die->EnableShot();
        if (gui) gui->restartTimer();
        gm.isDiceRolled = false;
        return;
    }
    gm.autoDiceRoll = false;
    gm.isDiceRolled = false;
    game->sendFinishTurnWithDelay();
}

// Runs on any pawn whose path contains the square, and places every pawn in the spread, not just
// itself. A position outside the path is ignored.
void LudoPawnController::RepositionPawns(int otherCount, int position) {
    auto* game = Game();
    const rules::Board* board = game ? game->Core() : nullptr;
    if (!board || coreId_ == rules::kNoPawn || position < 0 || position >= int(path.size()) ||
        !path[position])
        return;
    const rules::SquareId square = board->PathOf(coreId_)[position];
    const rules::Spread spread =
        rules::SpreadPawns(*board, square, otherCount, GameManager::Instance().myPlayerIndex);
    for (int i = 0; i < spread.count; ++i) {
        auto* other = game->PawnOf(spread.placements[i].pawn);
        if (!other) continue;
        // Asked of the other pawn, since an anchored position is only valid for the rectangle it
        // was computed on.
        const engine::Vec2 centre = other->PositionOf(path[position]->gameObject());
        other->UpdatePosition({centre.x + spread.placements[i].offsetX, centre.y});
        const float scale = spread.placements[i].scale;
        other->transform().localScale = {initScale.x * scale, initScale.y * scale,
                                         other->transform().localScale.z};
        // Raised in placement order, so later placements are drawn over earlier ones.
        other->gameObject().SetAsLastSibling();
    }
}

void LudoPawnController::UpdatePosition(engine::Vec2 position) {
    transform().anchoredPosition = position;
}

void LudoPawnController::resetScale() {
    transform().localScale = initScale;
}

engine::Vec2 LudoPawnController::PositionOf(const engine::GameObject& target) {
    // The engine's own conversion, run on this pawn and undone.
    auto& t = transform();
    const engine::Vec2 keep = t.anchoredPosition;
    // The pawn really is moved to the target for a moment, then put back before returning, so no
    // frame shows it there.
    gameObject().SetWorldPosition(target.WorldPosition());
    const engine::Vec2 local = t.anchoredPosition;
    t.anchoredPosition = keep;
    return local;
}

}  // namespace tumbora::game
