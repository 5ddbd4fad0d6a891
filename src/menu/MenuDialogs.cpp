/*
 * Lets the player enter a private room by code, plays the windows' show and hide animations, and
 * keeps a single dialog root alive. The code entry enables its join button by the length of the
 * text; JoinByRoomID then starts a coroutine that asks the manager repeatedly until the matter is
 * settled or the time is up. It ends in the set-up panel's startGame or in the failure dialog.
 */
#include "menu/MenuDialogs.hpp"

#include "game/GameManager.hpp"
#include "menu/InitMenuScript.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/Animation.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/UI.hpp"
#include "platform/engine/Usable.hpp"

namespace tumbora::menu {

using game::GameManager;
using net::PlayFabManager;

namespace {

constexpr double kLookupStepSeconds = 0.25;

void Show(const engine::Ref<engine::GameObject>& o, bool active) {
    if (o) o->SetActive(active);
}

}  // namespace

void EnterPrivateCodeDialogController::Grab() {
    field = inputField ? inputField->GetComponent<engine::InputField>() : nullptr;
    join = joinButton ? joinButton->GetComponent<engine::Button>() : nullptr;
}

void EnterPrivateCodeDialogController::Awake() {
    Grab();
    if (field) field->onValueChanged.AddListener([this](const std::string&) { onValueChanged(); });
}

void EnterPrivateCodeDialogController::Start() {
    if (join) engine::SetUsable(&join->gameObject(), false);
}

void EnterPrivateCodeDialogController::OnEnable() {
    if (!field) Grab();
    // Written without notice, so onValueChanged does not run and the hint stays hidden until the
    // player types.
    if (field) field->SetTextWithoutNotify("");
    Show(confirmationText, false);
    if (join) engine::SetUsable(&join->gameObject(), false);
}

void EnterPrivateCodeDialogController::onValueChanged() {
    // Four characters are the minimum: "123" shows the hint and keeps the button out of use,
    // "1234" does the reverse.
    const bool longEnough = field && field->text().size() > 3;
    Show(confirmationText, !longEnough);
    if (join) engine::SetUsable(&join->gameObject(), longEnough);
}

void EnterPrivateCodeDialogController::JoinByRoomID() {
    if (!field) return;
    // The code as typed: a five-character code is taken and simply names no room.
    StartCoroutine(LookUp(field->text()));
}

// Takes the code by value: it lives in the coroutine's frame, so typing during the wait does not
// change what is asked.
engine::Routine EnterPrivateCodeDialogController::LookUp(std::string code) {
    auto& gm = GameManager::Instance();
    PlayFabManager* manager = gm.playfabManager.get();
    if (!manager) co_return;
    if (join) join->interactable = false;
    // Private rooms stay out of the lobby's list: the service is asked for the one room by its
    // name, and answers a moment later.
    const double until = app().time() + kLookupSeconds;
    PlayFabManager::CodeJoin result = manager->JoinRoomByCode(code);
    // Waits only while the manager's question is still about this code; one for another code ends
    // the loop. Steps of 0.25 within 10 seconds make about 40 repeats at most.
    while (result == PlayFabManager::CodeJoin::NoSuchRoom && manager->codeLookup.code == code &&
           !manager->codeLookup.answered && app().time() < until) {
        co_await engine::WaitForSeconds{kLookupStepSeconds};
        // Fetched anew after each wait, since the manager may have gone in the meantime.
        manager = gm.playfabManager.get();
        if (!manager) co_return;
        // Asked again even when the answer has just come, because the result has to reflect that
        // answer before the loop tests it.
        result = manager->JoinRoomByCode(code);
    }
    // Judged by the text now in the field, which may have changed during the wait.
    if (join) join->interactable = field && field->text().size() > 3;
    if (result == PlayFabManager::CodeJoin::NoSuchRoom) {
        // Cleared so that a later try does not meet this lookup's old answer.
        manager->codeLookup = {};
        Show(failedDialog, true);
        co_return;
    }
    // Joined, or too few coins for its stake: the start step shows the screen or the dialog.
    if (auto* setup = GameConfiguration
                          ? GameConfiguration->GetComponent<GameConfigrationController>()
                          : nullptr)
        setup->startGame();
}

void WindowTransitionController::OnEnable() {
    if (auto* animator = GetComponent<engine::Animator>()) animator->Play("ShowScreen");
}

// Without an animator or a "HideScreen" state there is no animation whose end could deactivate the
// window, so it is switched off at once.
void WindowTransitionController::HideScreen() {
    auto* animator = GetComponent<engine::Animator>();
    if (animator && animator->HasState("HideScreen"))
        animator->Play("HideScreen");
    else
        DisableGameObject();
}

void WindowTransitionController::DisableGameObject() {
    gameObject().SetActive(false);
}

// A newcomer that finds another root destroys itself and returns before DontDestroyOnLoad. Objects
// already marked destroyed do not count, so a root on its way out does not take its successor with
// it.
void DialogGUIController::Awake() {
    for (size_t i = 0; i < app().rootCount(); ++i) {
        std::vector<DialogGUIController*> found;
        app().root(i).GetComponentsInChildren(found, true);
        for (auto* other : found)
            if (other != this && !other->gameObject().destroyed()) {
                app().Destroy(gameObject());
                return;
            }
    }
    app().DontDestroyOnLoad(gameObject());
}

}  // namespace tumbora::menu
