// Turns: the next seat, the three kinds of turn start, the end of a turn and the seat timers.
#include "game/GameDiceController.hpp"
#include "game/GameManager.hpp"
#include "game/LudoGameController.hpp"
#include "platform/engine/Application.hpp"
#include "platform/protocol/RoomEvents.hpp"
#include "table/GameGUIController.hpp"
#include "table/PlayerAvatarController.hpp"
#include "table/TableText.hpp"
#include "table/UpdatePlayerTimer.hpp"

namespace tumbora::table {

using detail::Show;
using game::GameManager;

namespace {
game::GameDiceController* DieOf(const game::PlayerObject& seat) {
    return seat.dice ? seat.dice->GetComponent<game::GameDiceController>() : nullptr;
}
UpdatePlayerTimer* TimerOf(const game::PlayerObject& seat) {
    return seat.timer ? seat.timer->GetComponent<UpdatePlayerTimer>() : nullptr;
}
}  // namespace

void GameGUIController::setCurrentPlayerIndex(int current) {
    const int n = int(playerObjects.size());
    if (n == 0) return;
    GameManager& gm = GameManager::Instance();
    // One lap at most: callers make sure another seat still plays, but a lap bounds the search.
    for (int step = 0; step < n; ++step) {
        current = current + 1;
        currentPlayerIndex = current % n;
        gm.currentPlayer = playerObjects[currentPlayerIndex];
        auto* panel = Panel(currentPlayerIndex);
        if (!panel || panel->Active) return;
    }
}

// Every hand-over comes here on every device, after the last move's arrival: the one point
// where all of them see the same board, so the frozen-board end is decided here.
void GameGUIController::SetTurn() {
    if (FinishWindowActive || playerObjects.empty()) return;
    if (EndIfBoardFrozen()) return;
    for (auto& seat : playerObjects)
        if (auto* die = DieOf(*seat)) die->EnableDiceShadow();
    const Seat& seat = playerObjects[currentPlayerIndex];
    if (auto* die = DieOf(*seat)) {
        die->DisableDiceShadow();
        // Until it is rolled the die shows no face: the last roll's would read as this turn's.
        auto* face =
            die->diceValueObject ? die->diceValueObject->GetComponent<engine::Image>() : nullptr;
        if (face && app().resources().HasSprite(kNeutralDieFace))
            face->sprite = app().resources().LoadSprite(kNeutralDieFace);
    }
    GameManager::Instance().currentPlayer = seat;
    if (seat->id == myId)
        SetMyTurn();
    else if (seat->isBot)
        BotTurn();
    else
        SetOpponentTurn();
}

void GameGUIController::SetMyTurn() {
    GameManager& gm = GameManager::Instance();
    gm.isMyTurn = true;
    ShowTurnHint(kYourTurnText);
    if (gm.miniGame) gm.miniGame->setMyTurn();
    StartTimer();
}

void GameGUIController::BotTurn() {
    GameManager& gm = GameManager::Instance();
    if (oppoTurnSource) oppoTurnSource->Play();
    gm.isMyTurn = false;
    ShowTurnHint(gm.currentPlayer ? gm.currentPlayer->name + "'s turn" : std::string());
    StartTimer();
    if (gm.miniGame) gm.miniGame->BotTurn(true);
}

void GameGUIController::SetOpponentTurn() {
    if (oppoTurnSource) oppoTurnSource->Play();
    GameManager::Instance().isMyTurn = false;
    const auto& current = GameManager::Instance().currentPlayer;
    ShowTurnHint(current ? current->name + "'s turn" : std::string());
    StartTimer();
}

void GameGUIController::SendFinishTurn() {
    if (FinishWindowActive || ActivePlayersInRoom < 2 || playerObjects.empty()) return;
    GameManager& gm = GameManager::Instance();
    if (playerObjects[currentPlayerIndex]->isBot) {
        // The device that plays the bots hands their turn on for everyone, in the same stream as
        // the bot's rolls and moves; the others wait for its word.
        if (ludoController && !ludoController->DrivesBots()) return;
        if (room_ && room_->InRoom())
            Raise(EnumPhoton::NextPlayerTurn, std::int32_t(currentPlayerIndex), true);
        BotDelay();
        return;
    }
    // Another human's replayed roll or move ends nothing here: that player's device announces
    // the end of its own turn, and moving on from the local seat would skip seats.
    if (playerObjects[currentPlayerIndex]->id != myId) return;
    Raise(EnumPhoton::NextPlayerTurn, protocol::Format(protocol::NextPlayerTurn{myIndex}), true);
    setCurrentPlayerIndex(myIndex);
    SetTurn();
    if (gm.miniGame) gm.miniGame->setOpponentTurn();
}

void GameGUIController::BotDelay() {
    if (FinishWindowActive) return;
    setCurrentPlayerIndex(currentPlayerIndex);
    SetTurn();
}

void GameGUIController::StartTimer() {
    for (int i = 0; i < int(playerObjects.size()); ++i)
        Show(playerObjects[i]->timer, i == currentPlayerIndex);
}

void GameGUIController::StopTimers() {
    for (auto& seat : playerObjects)
        Show(seat->timer, false);
    ShowTurnHint("");
}

void GameGUIController::PauseTimers() {
    // A roll pauses the timer: the invitation to roll has been followed.
    if (auto* hint = turnHint ? turnHint->GetComponent<engine::Text>() : nullptr)
        if (hint->text == kYourTurnText) ShowTurnHint("");
    if (playerObjects.empty()) return;
    if (auto* timer = TimerOf(*playerObjects[currentPlayerIndex])) timer->Pause();
}

void GameGUIController::restartTimer() {
    if (playerObjects.empty()) return;
    if (auto* timer = TimerOf(*playerObjects[currentPlayerIndex])) timer->restartTimer();
}

void GameGUIController::TIPButton() {
    if (TIPObject) TIPObject->SetActive(!TIPObject->activeSelf());
}

void GameGUIController::ShowTurnHint(const std::string& text) {
    detail::SetText(turnHint, text);
    Show(turnHint, !text.empty() && !FinishWindowActive);
}

void GameGUIController::NoMoveForRoll(int roll, bool thirdSix) {
    ShowTurnHint(thirdSix ? std::string(kTurnLostText)
                          : "Rolled " + std::to_string(roll) + ": no pawn can move");
}

void GameGUIController::OnBackKey() {
    if (ChatWindow && ChatWindow->activeSelf()) {
        ShowHideChatWindow();
        return;
    }
    for (auto* open : {&quitDialog, &TIPObject})
        if (*open && (*open)->activeSelf()) {
            (*open)->SetActive(false);
            return;
        }
    if (auto* info = PlayerInfoWindow ? PlayerInfoWindow->Find("Window") : nullptr;
        info && info->activeSelf()) {
        info->SetActive(false);
        return;
    }
    // From the finish window the back key leaves, as its own button does.
    AskToLeave();
}

void GameGUIController::AskToLeave() {
    if (FinishWindowActive) {
        LeaveGame(true);
        return;
    }
    if (quitDialog) {
        quitDialog->SetActive(true);
        quitDialog->SetAsLastSibling();  // above every window of the table
    } else {
        LeaveGame(false);
    }
}

}  // namespace tumbora::table
