// The turn: what a rolled value does, the local player's turn start and end, and the bots.
#include <algorithm>

#include "game/GameDiceController.hpp"
#include "game/GameEnums.hpp"
#include "game/GameManager.hpp"
#include "game/LudoGameController.hpp"
#include "game/LudoPawnController.hpp"
#include "platform/engine/Application.hpp"
#include "platform/services/RoomClient.hpp"
#include "rules/BotScript.hpp"
#include "rules/Choice.hpp"
#include "rules/Dice.hpp"

namespace tumbora::game {

void LudoGameController::setMyTurn() {
    SixStepsCount = 0;
    GameManager::Instance().diceShot = false;
    auto* die = dice.empty() || !dice[0] ? nullptr : dice[0]->GetComponent<GameDiceController>();
    if (die) die->EnableShot();
}

void LudoGameController::setOpponentTurn() {
    SixStepsCount = 0;
    GameManager::Instance().diceShot = false;
    auto* die = dice.empty() || !dice[0] ? nullptr : dice[0]->GetComponent<GameDiceController>();
    if (die) die->DisableShot();
    Unhighlight();
}

void LudoGameController::HighlightPawnsToMove(int /*player*/, int roll,
                                              const std::string& callfrom) {
    GameManager& gm = GameManager::Instance();
    const bool automatic = callfrom == "auto";
    botPawns.clear();
    mainPawns.clear();
    if (callfrom == "player")
        if (auto* table = gui()) table->restartTimer();
    steps = roll;

    const rules::SixRule six = rules::ApplySixRule(SixStepsCount, roll);
    SixStepsCount = six.SixStepsCount;
    nextShotPossible = six.nextShotPossible;
    if (six.turnLost) {
        gm.isDiceRolled = false;
        sendFinishTurnWithDelay();
        return;
    }

    MainpossiblePawns = 0;
    MainlastPawn.reset();
    rules::Board* board = Core();
    const int seat = CurrentSeat();
    if (!board || seat < 0 || seat >= board->seatCount) {
        app().log().error("turn controller: a roll of {} with no seated current player", roll);
        return;
    }
    ListMovablePawns(seat, roll, automatic);
    MoveByChoice(*board, seat, roll);

    if (automatic && MainpossiblePawns > 1 && !mainPawns.empty()) {
        const PawnRef pick =
            mainPawns[size_t(app().random().RangeExclusive(0, int(mainPawns.size())))];
        if (pick) pick->MakeMove();
        MainpossiblePawns = 0;
        MainlastPawn.reset();
        mainPawns.clear();
        gm.autoDiceRoll = false;
        gm.isDiceRolled = false;
    }
}

// Every pawn of the seat is asked in pawn order; the player's check highlights what may move.
void LudoGameController::ListMovablePawns(int seat, int roll, bool automatic) {
    for (int i = 0; i < rules::kPawnsPerSeat; ++i) {
        LudoPawnController* pawn = PawnOf(rules::MakePawnId(seat, i));
        if (!pawn) continue;
        const bool may =
            automatic ? pawn->CheckIfCanMoveForAutoRollDice(roll) : pawn->CheckIfCanMove(roll);
        if (!may) continue;
        botPawns.emplace_back(pawn);
        mainPawns.emplace_back(pawn);
        ++MainpossiblePawns;
        MainlastPawn = pawn;
    }
}

// A forced move goes at once, a bot picks among several, nothing movable ends the turn.
void LudoGameController::MoveByChoice(const rules::Board& board, int seat, int roll) {
    GameManager& gm = GameManager::Instance();
    const bool bot = gm.currentPlayer->isBot;
    // A bot's choice is its driver's; the other devices replay the move it announces.
    const bool botDriven = bot && DrivesBots();
    const rules::MoveChoice choice = rules::ChooseMove(board, seat, roll);
    switch (choice.kind) {
        case rules::ChoiceKind::Forced:
            if (botDriven) {
                StartCoroutine(movePawn(PawnOf(choice.forced), false));
                return;
            }
            if (auto* pawn = PawnOf(choice.forced)) pawn->MakeMove();
            MainpossiblePawns = 0;
            mainPawns.clear();
            gm.isDiceRolled = false;
            gm.autoDiceRoll = false;
            return;
        case rules::ChoiceKind::Open:
            if (botDriven)
                StartCoroutine(
                    movePawn(PawnOf(rules::BotPick(board, seat, roll, choice.movable)), true));
            return;
        case rules::ChoiceKind::None:
            if (auto* table = gui()) table->PauseTimers();
            sendFinishTurnWithDelay();
            MainpossiblePawns = 0;
            gm.isDiceRolled = false;
            gm.autoDiceRoll = false;
            return;
    }
}

// ---- bots

bool LudoGameController::DrivesBots() const {
    return !room_ || !room_->InRoom() || room_->IsMasterClient();
}

void LudoGameController::BotTurn(bool first) {
    if (first) SixStepsCount = 0;
    if (!DrivesBots()) return;
    ++botSteps_;
    const float delay = BotDelay();
    Invoke("RollDiceWithDelay", delay, [this] { RollDiceWithDelay(); });
    ++botCounter;
}

void LudoGameController::RollDiceWithDelay() {
    const int value = BotDie();
    if (auto* die = CurrentDice())
        die->RollDiceBot(value);
    else
        app().log().error("turn controller: the current bot seat has no die");
}

engine::Routine LudoGameController::movePawn(PawnRef pawn, bool delay) {
    ++botSteps_;
    if (delay) {
        co_await engine::WaitForSeconds{BotDelay()};
        ++botCounter;
    }
    if (!pawn) co_return;
    AnnounceBotMove(*pawn);
    pawn->MakeMovePC();
}

// The same content as a human's move (pawn;seat;value), from the room's master.
void LudoGameController::AnnounceBotMove(const LudoPawnController& pawn) {
    if (!room_ || !room_->InRoom()) return;
    const std::string content = std::to_string(pawn.index) + ";" +
                                std::to_string(pawn.playerIndex) + ";" + std::to_string(steps);
    room_->RaiseEvent(static_cast<std::uint8_t>(EnumGame::PawnMove), content,
                      {services::ReceiverGroup::Others}, {true});
}

void LudoGameController::SettleWalks() {
    for (const auto& pawn : pawnsById_)
        if (pawn) pawn->FinishPendingWalk();
}

void LudoGameController::Update() {
    const bool drives = DrivesBots();
    if (drives && !droveBots_) TakeOverBots();
    droveBots_ = drives;
}

void LudoGameController::TakeOverBots() {
    const auto* table = gui();
    const auto current =
        GameManager::Instance().currentPlayer;  // a copy: the settling may move the turn on
    if (!table || !table->PlayersAllReady() || table->FinishWindowShown() || !current ||
        !current->isBot)
        return;
    app().log().info("turn controller: this device plays the bots from now on");
    // A walk the old master announced arrives now and goes on with the turn from here.
    const int before = botSteps_;
    SettleWalks();
    if (botSteps_ != before || GameManager::Instance().currentPlayer != current) return;
    // A roll it announced goes on when its animation ends.
    const auto* die = CurrentDice();
    if (die && die->diceAnim && die->diceAnim->activeSelf()) return;
    // Whatever it had not announced yet is played again: a fresh roll for the bot.
    BotTurn(false);
}

// Both lists are indexed with (botCounter + 1) modulo their length; a script always holds as
// many delays as dice values. A table without a script (none is ever sent to a private room)
// still lets its bots play: with the device's own dice and the shortest thinking time.
float LudoGameController::BotDelay() const {
    const auto& delays = GameManager::Instance().botDelays;
    if (delays.empty()) return float(rules::BotDelayRange(GameManager::Instance().playerTime).lo);
    return delays[size_t(rules::BotScriptIndex(botCounter, int(delays.size())))];
}

int LudoGameController::BotDie() {
    const auto& values = GameManager::Instance().botDiceValues;
    if (values.empty()) {
        app().log().warn("turn controller: no bot script; the bot rolls the device's die");
        return app().random().RangeInclusive(1, 6);
    }
    return values[size_t(rules::BotScriptIndex(botCounter, int(values.size())))];
}

}  // namespace tumbora::game
