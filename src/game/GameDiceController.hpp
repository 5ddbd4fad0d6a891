#pragma once
// A seat's die: the local player's tap, the turn timer's roll, a bot's scripted roll and the
// replay of another device's roll all play the rolling animation; its end shows the face and
// hands the value to the turn controller. The grey overlay ("shadow") covers every die but the
// current seat's.
//
// The die's own object carries its button (bound to RollDice when the component is added) and
// its rolling sound; `diceAnim` carries an Animator with the state "RollDiceAnimation" and a
// DiceController2, whose end of that state calls SetDiceValue.
#include <array>

#include "platform/engine/Component.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/Object.hpp"
#include "platform/engine/Resources.hpp"
#include "platform/engine/UI.hpp"

namespace tumbora::game {

class LudoGameController;

inline constexpr const char* kRollDiceAnimation = "RollDiceAnimation";

class GameDiceController : public engine::Component {
  public:
    std::array<engine::SpriteRef, 6> diceValueSprites;  // face v is element v - 1
    engine::Ref<engine::GameObject> diceValueObject;    // shows the face (an Image)
    engine::Ref<engine::GameObject> diceAnim;           // the rolling animation
    engine::Ref<engine::GameObject> arrowObject;        // invites the local player to roll
    engine::Ref<engine::GameObject> notInteractable;    // the overlay
    engine::Ref<engine::Button> button;
    bool isMyDice = false;  // the die of the local player's place
    engine::Ref<engine::GameObject> LudoController;
    engine::Ref<LudoGameController> controller;
    int steps = 1;   // the value being rolled or last rolled
    int player = 1;  // passed on to the turn controller

    // The local player's tap (only on the local die).
    void RollDice();
    // The turn timer's roll for the local player: never a six, not marked as rolled by hand.
    void RollDiceMinimum();
    void RollDiceBot(int value);
    // Sound and animation of a known value (also the replay of another device's roll).
    void RollDiceStart(int value);
    void SetDiceValue();
    void EnableShot();
    // The overlay, and no more taps or arrow until the next EnableShot.
    void DisableShot();
    void EnableDiceShadow();
    void DisableDiceShadow();
    // One more roll for the local player; nothing is charged.
    void RedoMyTurnAgainstGems();

    void Awake() override;

  private:
    void LocalRoll(int maxFace, bool byHand);
    void SendDiceRoll();
};

// On the animation object: the last frame of "RollDiceAnimation" calls FinishAnim.
class DiceController2 : public engine::Component {
  public:
    engine::Ref<engine::GameObject> mainDice;
    void FinishAnim();
    void Awake() override;
};

}  // namespace tumbora::game
