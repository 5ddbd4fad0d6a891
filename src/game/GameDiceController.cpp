/*
 * Takes a die from the tap to the shown face. Local and bot rolls pause the timers, store the face
 * in steps and start the rolling animation, and are announced to the other devices. When that
 * animation ends, DiceController2 calls SetDiceValue, which shows the face and, on the device that
 * acts for the seat, has the turn controller highlight the pawns that can move. EnableShot and
 * DisableShot open and close the die around a turn.
 */
#include "game/GameDiceController.hpp"

#include <string>

#include "game/GameEnums.hpp"
#include "game/GameManager.hpp"
#include "game/LudoGameController.hpp"
#include "platform/engine/Animation.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/Audio.hpp"
#include "platform/protocol/RoomEvents.hpp"
#include "platform/services/RoomClient.hpp"
#include "rules/Dice.hpp"

namespace tumbora::game {
namespace {

void Show(const engine::Ref<engine::GameObject>& object, bool visible) {
    if (object) object->SetActive(visible);
}

// No current player counts as not a bot, so EnableShot then opens the die as for a person.
bool CurrentSeatIsBot() {
    const auto& current = GameManager::Instance().currentPlayer;
    return current && current->isBot;
}

}  // namespace

void GameDiceController::Awake() {
    button = GetComponent<engine::Button>();
    if (button) {
        // The die stays closed until EnableShot opens it for a turn.
        button->interactable = false;
        button->onClick.AddListener([this] { RollDice(); });
    }
    if (LudoController) controller = LudoController->GetComponent<LudoGameController>();
    if (!controller) app().log().error("die '{}' has no turn controller", gameObject().Path());
}

void GameDiceController::RollDice() {
    if (!isMyDice || !controller) return;
    LocalRoll(rules::MaxTapRoll(controller->SixStepsCount), true);
}

// Draws from 1 to 5, so this roll is never a six, and it leaves isDiceRolled as it was because
// nobody tapped.
void GameDiceController::RollDiceMinimum() {
    if (!isMyDice || !controller) return;
    LocalRoll(5, false);
}

void GameDiceController::LocalRoll(int maxFace, bool byHand) {
    controller->nextShotPossible = false;
    if (auto* gui = controller->gui()) gui->PauseTimers();
    // Closed before the roll starts, so that a second tap during the animation cannot roll again.
    if (button) button->interactable = false;
    Show(arrowObject, false);
    const int value = app().random().RangeInclusive(1, maxFace);
    if (byHand) GameManager::Instance().isDiceRolled = true;
    // Has to come before SendDiceRoll, which announces steps and not the value drawn here.
    RollDiceStart(value);
    SendDiceRoll();
}

// Other devices replay the roll from this event at every table type.
void GameDiceController::SendDiceRoll() {
    auto* room = app().Service<services::RoomClient>();
    const int seat = controller->gui() ? controller->gui()->GetCurrentPlayerIndex() : 0;
    const std::string content = protocol::Format(protocol::DiceRoll{steps, seat});
    // A failed announcement is only logged; the roll goes on locally.
    if (!room || !room->RaiseEvent(protocol::Code(EnumGame::DiceRoll), content,
                                   {services::ReceiverGroup::Others}, {true}))
        app().log().warn("roll {} of seat {} not announced: not in a room", steps, seat);
}

// Only the device that plays the bots rolls for them; the others replay its announcement.
void GameDiceController::RollDiceBot(int value) {
    if (!controller) return;
    controller->nextShotPossible = false;
    if (auto* gui = controller->gui()) gui->PauseTimers();
    RollDiceStart(value);
    auto* room = app().Service<services::RoomClient>();
    // RollDiceStart leaves steps alone when it refuses a value: after a 3, a refused 7 keeps steps
    // at 3, the comparison fails and nothing is sent. Testing InRoom first avoids the warning
    // SendDiceRoll would log outside a room.
    if (steps == value && room && room->InRoom()) SendDiceRoll();
}

void GameDiceController::RollDiceStart(int value) {
    // The face pictures and the move rules know 1 to 6 only.
    if (value < 1 || value > 6) {
        app().log().error("die '{}' refused the value {}", gameObject().Path(), value);
        return;
    }
    if (auto* rolling = GetComponent<engine::AudioSource>()) rolling->Play();
    steps = value;
    Show(diceValueObject, false);
    Show(diceAnim, true);
    auto* animator = diceAnim ? diceAnim->GetComponent<engine::Animator>() : nullptr;
    if (animator)
        animator->Play(kRollDiceAnimation);
    else
        app().log().error("die '{}' has no rolling animation", gameObject().Path());
}

// The face is shown wherever the animation has played, but pawns are highlighted only for the
// local player's own die, or for a bot's seat on the device that drives the bots. Other devices
// stop after the face and the timer.
void GameDiceController::SetDiceValue() {
    GameManager& gm = GameManager::Instance();
    if (diceValueObject) {
        // Faces count from 1 and the pictures from 0, so a 4 shows entry 3.
        if (auto* face = diceValueObject->GetComponent<engine::Image>())
            face->sprite = diceValueSprites[steps - 1];
    }
    Show(diceValueObject, true);
    Show(diceAnim, false);
    if (!controller) return;
    // LocalRoll and RollDiceBot paused the timers; with automatic rolls they are not restarted
    // here.
    if (!gm.autoDiceRoll)
        if (auto* gui = controller->gui()) gui->restartTimer();
    if (isMyDice) {
        controller->HighlightPawnsToMove(player, steps, gm.autoDiceRoll ? "auto" : "player");
        // The roll ended the turn without a move (nothing movable, or a third six): say so.
        if (controller->IsInvoking("sendFinishTurnWithDelay"))
            if (auto* gui = controller->gui())
                gui->NoMoveForRoll(
                    steps, steps == 6 && controller->SixStepsCount >= rules::kSixesThatLoseTheTurn);
    } else if (CurrentSeatIsBot() && controller->DrivesBots())
        controller->HighlightPawnsToMove(player, steps, "player");
}

void GameDiceController::EnableShot() {
    // A bot's turn goes to the mini game, without vibration, sound, arrow or an enabled button.
    if (CurrentSeatIsBot()) {
        if (auto* game = GameManager::Instance().miniGame.get()) game->BotTurn(false);
        DisableDiceShadow();
        return;
    }
    // A missing preference reads as 0, and 0 means vibration is on.
    if (app().prefs().GetInt(StaticStrings::VibrationsKey, 0) == 0) app().device().Vibrate();
    if (controller && controller->gui())
        if (auto* sound = controller->gui()->MyTurnSound()) sound->Play();
    DisableDiceShadow();
    if (button) button->interactable = true;
    Show(arrowObject, true);
}

void GameDiceController::DisableShot() {
    EnableDiceShadow();
    // A die left tappable after its turn would roll during another seat's turn.
    if (button) button->interactable = false;
    Show(arrowObject, false);
}

void GameDiceController::EnableDiceShadow() {
    Show(notInteractable, true);
}
void GameDiceController::DisableDiceShadow() {
    Show(notInteractable, false);
}

void GameDiceController::RedoMyTurnAgainstGems() {
    EnableDiceShadow();
    EnableShot();
    // The repeat-roll control of the local player's avatar panel.
    const auto& panels = GameManager::Instance().ActivePlayersInGameForVideo;
    if (!panels.empty() && panels[0])
        if (auto* offer = panels[0]->Find("redogemObj")) offer->SetActive(false);
}

// The end event must name the animation that RollDiceStart plays; otherwise SetDiceValue is not
// called from here and the roll never shows its face.
void DiceController2::Awake() {
    if (auto* animator = GetComponent<engine::Animator>())
        animator->SetEndEvent(kRollDiceAnimation, [this] { FinishAnim(); });
    else
        app().log().error("'{}' has no animator for the die", gameObject().Path());
}

void DiceController2::FinishAnim() {
    // Looked up at each finish, so an unset mainDice or one without the component is passed over.
    auto* die = mainDice ? mainDice->GetComponent<GameDiceController>() : nullptr;
    if (die) die->SetDiceValue();
}

}  // namespace tumbora::game
