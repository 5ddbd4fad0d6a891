/*
 * Drains a seat's timer image frame by frame and acts when it is empty. Update takes the turn
 * length from GameManager, lowers the fill, starts the warning sound and at zero calls TimeOut,
 * which goes past silencing the warning only on a timer marked myTimer. Pause freezes the fill
 * where it is, while restartTimer and OnDisable fill it again and lift the pause.
 */
#include "table/UpdatePlayerTimer.hpp"

#include "game/GameDiceController.hpp"
#include "game/GameManager.hpp"
#include "game/LudoGameController.hpp"
#include "game/LudoPawnController.hpp"
#include "platform/engine/Application.hpp"
#include "table/GameGUIController.hpp"

namespace tumbora::table {

using game::GameManager;

void UpdatePlayerTimer::OnEnable() {
    timer = GetComponent<engine::Image>();
}
void UpdatePlayerTimer::Start() {
    timer = GetComponent<engine::Image>();
}

void UpdatePlayerTimer::StopWarning() {
    if (!audioSources.empty() && audioSources[0]) audioSources[0]->Stop();
}

void UpdatePlayerTimer::Pause() {
    paused = true;
    StopWarning();
}

void UpdatePlayerTimer::restartTimer() {
    paused = false;
    if (timer) timer->SetFillAmount(1);
}

void UpdatePlayerTimer::OnDisable() {
    if (!timer) return;
    timer->SetFillAmount(1);
    paused = false;
    StopWarning();
}

void UpdatePlayerTimer::Update() {
    if (paused || !timer) return;
    playerTime = GameManager::Instance().playerTime;
    // The fill runs from 1 down to 0 and each frame removes its share of the turn: at 20 seconds a
    // frame of 0.1 s takes 0.005.
    timer->SetFillAmount(timer->fillAmount() - float(app().deltaTime() / playerTime));
    if (timer->fillAmount() < 0.25f && !timeSoundsStarted) {
        if (!audioSources.empty() && audioSources[0]) audioSources[0]->Play();
        timeSoundsStarted = true;
    }
    if (timer->fillAmount() <= 0) TimeOut();
}

// Plays the turn for the local player at two-seat and private tables, and loses it at four-seat
// ones. Another seat's time-out is its own device's (or its bot's) to handle.
void UpdatePlayerTimer::TimeOut() {
    StopWarning();
    if (!myTimer) return;
    GameManager& gm = GameManager::Instance();
    auto* table = GUIController ? GUIController->GetComponent<GameGUIController>() : nullptr;
    if (!table) return;
    const bool bot = gm.currentPlayer && gm.currentPlayer->isBot;
    if ((gm.type == game::MyGameType::TwoPlayer || gm.type == game::MyGameType::Private) && !bot) {
        auto* controller = table->ludoController.get();
        if (gm.isDiceRolled) {
            // With two or more pawns to choose from, the remembered one moves. The local copy
            // keeps hold of it while the controller's fields are cleared, which happens before
            // MakeMove runs.
            if (controller && controller->MainpossiblePawns >= 2 && controller->MainlastPawn) {
                auto pawn = controller->MainlastPawn;
                controller->MainpossiblePawns = 0;
                controller->MainlastPawn.reset();
                gm.isDiceRolled = false;
                pawn->MakeMove();
            } else {
                gm.isDiceRolled = false;
                table->SendFinishTurn();
            }
        } else {
            // Nothing is rolled yet. The flag is set ahead of the roll, so code reached from
            // RollDiceMinimum already sees it.
            gm.autoDiceRoll = true;
            auto* die = gm.currentPlayer && gm.currentPlayer->dice
                            ? gm.currentPlayer->dice->GetComponent<game::GameDiceController>()
                            : nullptr;
            gm.isDiceRolled = false;
            if (die) die->RollDiceMinimum();
        }
        return;
    }
    // Four-seat tables end here, and so does a time-out while the current player is a bot.
    gm.isDiceRolled = false;
    table->SendFinishTurn();
}

}  // namespace tumbora::table
