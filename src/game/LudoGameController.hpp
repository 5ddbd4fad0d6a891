#pragma once
// The rules engine's part of the game scene: turns a rolled value into a move (the six rule, the
// move check of every pawn of the current seat, forced and automatic choices), plays the bots'
// turns from the shared script, replays the rolls and moves other devices announce, and owns the
// rules core's board that the pawn and square components mirror.
//
// It lives on the object named "GameSpecific". When added it registers itself as
// GameManager::miniGame and listens to the room client's events; the table reaches it through
// IMiniGame, and it reaches the table through IGameTable.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/IGameTable.hpp"
#include "game/IMiniGame.hpp"
#include "platform/engine/Component.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/Object.hpp"
#include "platform/engine/Routine.hpp"
#include "platform/services/RoomTypes.hpp"
#include "rules/Board.hpp"

namespace tumbora::services {
class RoomClient;
}

namespace tumbora::game {

class GameDiceController;
class LudoPathObjectController;
class LudoPawnController;

class LudoGameController : public engine::Component, public IMiniGame {
  public:
    using PawnRef = engine::Ref<LudoPawnController>;

    // ---- board data
    std::vector<engine::Ref<engine::GameObject>> dice;  // element 0: the local player's place
    engine::Ref<engine::GameObject> GameGui;
    GameTableRef gUIController;  // found on GameGui at start
    std::array<engine::Ref<engine::GameObject>, 4> Pawns1, Pawns2, Pawns3, Pawns4;
    engine::Ref<engine::GameObject> ludobg;  // the board picture

    // ---- the turn
    int steps = 5;  // the current roll; halved when a joint moves
    bool nextShotPossible = false;
    int SixStepsCount = 0;
    int botCounter = 0;              // position in the bot script
    std::vector<PawnRef> botPawns;   // movable with the current roll, in pawn order
    std::vector<PawnRef> mainPawns;  // the same, for the timer's automatic choice
    int MainpossiblePawns = 0;
    PawnRef MainlastPawn;

    // ---- IMiniGame
    void setMyTurn() override;
    void setOpponentTurn() override;
    // Ludo has no shot check: always throws std::logic_error.
    void CheckShot() override;
    void BotTurn(bool first) override;

    void RollDiceWithDelay();
    // A bot's move of `pawn`: after the script's delay when `delay`, then MakeMovePC.
    engine::Routine movePawn(PawnRef pawn, bool delay);

    // A rolled value of the current seat. `callfrom` is "player" (a tap or a bot) or "auto" (the
    // turn timer); `player` has no effect.
    void HighlightPawnsToMove(int player, int roll, const std::string& callfrom);
    void Unhighlight();
    // The table's SendFinishTurn, one second from now.
    void sendFinishTurnWithDelay();
    // "round" gives every pawn the round pictures, anything else the standard ones.
    void changePawns(const std::string& boardType);

    // Room events: DiceRoll and PawnMove replay another device's roll and move; PawnRemove
    // (Private tables only) sends a pawn back to its yard. Other codes are the table's. A content
    // that cannot be parsed, names no seat or pawn, or a move the board does not allow, is
    // logged and dropped.
    void OnEvent(const services::EventData& event);

    // The bots of a room are played by its master alone, which announces their rolls, moves,
    // finishes and hand-overs like a human seat's device; the others replay them. Outside a
    // room this device plays them.
    bool DrivesBots() const;
    // Announced moves this board refused, and walks refused for leaving the path. Either means
    // the boards have parted: the simulation counts them as faults.
    int refusedMoves = 0;
    // Called after each move's arrival has been applied to the board (the simulation compares
    // every device's board there).
    std::function<void()> onArrival;
    // Walks still animating arrive now. Before the board or the turn changes on another device's
    // word: that device's move had arrived when it sent the word.
    void SettleWalks();

    // ---- the rules core's board
    // The board of the seated table, set up from GameManager::playerObjects on first use (the
    // seats' pawns, their paths and the mode); null, with an error logged, when the seats
    // cannot be bound (no seats yet, a pawn without its component, a path that is not one of
    // the board's). The Master lock follows GameManager::needToKillOpponentToEnterHome.
    rules::Board* Core();
    const rules::Board* Core() const { return bound_ ? &board_ : nullptr; }
    // Copies the core's state into the pawn, square and seat fields that mirror it.
    void SyncBoard();
    LudoPawnController* PawnOf(rules::PawnId id) const;
    LudoPathObjectController* SquareOf(rules::SquareId id) const;
    // The current seat's index in GameManager::playerObjects, -1 when there is none.
    int CurrentSeat() const;
    GameDiceController* CurrentDice() const;
    IGameTable* gui() const;

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

  private:
    // This device has just become the room's master during a bot's turn: it goes on from
    // where the old master's announcements left the turn.
    void TakeOverBots();
    void AnnounceBotMove(const LudoPawnController& pawn);
    bool BindBoard();
    void ListMovablePawns(int seat, int roll, bool automatic);
    void MoveByChoice(const rules::Board& board, int seat, int roll);
    void ReplayRoll(int value, int seat);
    void ReplayMove(int pawnIndex, int seat, int value);
    void ReplayRemove(int seat, int pawnIndex);
    LudoPawnController* SeatPawn(int seat, int pawnIndex) const;
    float BotDelay() const;
    int BotDie();

    rules::Board board_;
    bool bound_ = false;
    bool bindFailed_ = false;
    std::array<engine::Ref<LudoPawnController>, rules::kMaxPawns> pawnsById_{};
    std::array<engine::Ref<LudoPathObjectController>, rules::kSquareCount> squaresById_{};
    services::RoomClient* room_ = nullptr;
    int eventListener_ = 0;
    bool droveBots_ = false;  // DrivesBots() at the last frame
    int botSteps_ = 0;        // bot actions scheduled here: a turn the takeover finds under way
};

}  // namespace tumbora::game
