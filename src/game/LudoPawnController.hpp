#pragma once
// One pawn: its place on its seat's path, the tap that moves it, the square-by-square animation
// and the arrival processing that ends a move (capture, joint, home, another roll or the end of
// the turn).
//
// The rules core's board, owned by the scene's LudoGameController, is the one source of truth:
// every change goes through the core (BeginWalk, LeaveYard, Arrive, SendToYard) and the
// controller then copies the core's state into the mirrored fields below (currentPosition,
// isOnBoard, pawnInJoint, mainInJoint and the squares' lists), so they agree with it at every
// moment. Write them only through the operations.
//
// Board data (path, index, pictures, sounds, dice) is set before the component is added; when
// it is added the pawn takes its yard position and size from its rectangle, binds its own
// button to MakeMove and finds the turn controller on the object named "GameSpecific".
#include <vector>

#include "platform/engine/Audio.hpp"
#include "platform/engine/Component.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/Math.hpp"
#include "platform/engine/Object.hpp"
#include "platform/engine/Routine.hpp"
#include "platform/engine/UI.hpp"
#include "rules/Types.hpp"

namespace tumbora::game {

class GameDiceController;
class LudoGameController;
class LudoPathObjectController;

class LudoPawnController : public engine::Component {
  public:
    // ---- board data
    std::vector<engine::Ref<LudoPathObjectController>> path;  // the seat's path, start to home
    int index = 0;  // position in the seat's pawn array; room events name pawns by it

    // ---- mirrored from the rules core
    int currentPosition = -1;  // -1 in the yard, else the index in `path`
    bool isOnBoard = false;
    engine::Ref<LudoPawnController> pawnInJoint;
    bool mainInJoint = false;

    int playerIndex = 0;        // the pawn's seat in GameManager::playerObjects, set by the table
    bool canMakeJoint = false;  // Master mode, set when the pawn is created
    bool myTurn = false;        // the last move of this pawn was the local player's
    float singlePathSpeed = 0.13f;           // seconds per square, and the stagger of the steps
    float MoveToStartPositionSpeed = 0.25f;  // seconds out of the yard and back to it

    engine::Vec2 initPosition;  // the yard place (anchored position), taken at creation
    engine::Vec3 initScale{1, 1, 1};
    engine::RectTransform* rect = nullptr;  // this pawn's own rectangle

    engine::Ref<engine::Image> pawn, pawnTop, pawnTopMultiple;  // body; single and joint tops
    engine::Ref<engine::GameObject> highlight;                  // shown while tappable
    std::vector<engine::Ref<engine::AudioSource>> sound;        // step sounds, in turn
    int currentAudioSource = 0;
    engine::Ref<engine::AudioSource> killedPawnSound, inHomeSound;
    engine::Ref<engine::GameObject> dice;
    engine::Ref<GameDiceController> diceController;
    engine::Ref<LudoGameController> ludoController;
    engine::Ref<engine::Button> button;  // the pawn's tap; interactable while highlighted

    void setPlayerIndex(int value) { playerIndex = value; }
    // Tappable with the marker shown when `active` and the current seat is not a bot.
    void Highlight(bool active);
    // The move check of the current board; CheckIfCanMove also highlights on success.
    bool CheckIfCanMove(int steps);
    bool CheckIfCanMoveForAutoRollDice(int steps) const;
    int GetMoveScore(int steps) const;

    // The local player's move by the current roll, announced to the room; the same move
    // replayed for another seat or a bot, not announced.
    void MakeMove();
    void MakeMovePC();

    void MoveBySteps(int steps);
    void GoToStartPosition();
    // Back to the yard (with the joint partner, if any). `callEnd` has no effect.
    void GoToInitPosition(bool callEnd = false);
    void MoveFinished();
    // Spreads the first `otherCount` pawns of square `position` of this pawn's path.
    void RepositionPawns(int otherCount, int position);
    void UpdatePosition(engine::Vec2 position);
    void resetScale();

    // The pawn's id in the rules core (seat * 4 + index), or kNoPawn before the board is bound.
    rules::PawnId coreId() const { return coreId_; }
    // A move's animation is running.
    bool walking() const { return walking_; }
    // Where a screen object stands, as an anchored position of this pawn.
    engine::Vec2 PositionOf(const engine::GameObject& target);

    void Awake() override;

  private:
    friend class LudoGameController;

    void Move(bool local);
    void Walk(int steps);
    // The return animation of a pawn the core already sent to the yard.
    void ShowReturnToYard();
    // A move that starts while the previous one still animates: the previous one arrives now.
    void FinishPendingWalk();
    void PlayStepSound();
    engine::Routine AnimationStep(int delay, engine::Vec2 from, engine::Vec2 to, float time,
                                  bool last, bool withSound);
    LudoGameController* Game() const;

    rules::PawnId coreId_ = rules::kNoPawn;
    bool walking_ = false;
};

}  // namespace tumbora::game
