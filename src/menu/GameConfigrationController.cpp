/*
 * Runs the menu's set-up panels. Showing the main panel resets it to the first stake and Classic,
 * its toggles and stake buttons write each choice into GameManager, and startGame checks the coins
 * before it starts a random game or goes on to a private room. Hiding the panel resets only what
 * it shows, so the chosen stake and mode stay in GameManager for the game that follows. The board
 * panel works apart from this: it restores its toggle from the device's preferences and saves a
 * new choice at once.
 */
#include "account/FacebookFriendsMenu.hpp"
#include "game/GameManager.hpp"
#include "game/StaticStrings.hpp"
#include "menu/InitMenuScript.hpp"
#include "net/ControlAvatars.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/UI.hpp"
#include "platform/engine/Usable.hpp"
#include "platform/services/RoomClient.hpp"

namespace tumbora::menu {

using game::GameManager;
using game::MyGameType;
using game::StaticStrings;

namespace {

constexpr double kInviteDelay = 3.0;  // after the private room's creation
// Last valid index into the stake ladder. bidValuesStrings is read with the same index, so it
// needs a text for each value in bidValues.
constexpr int kLastBid = int(StaticStrings::bidValues.size()) - 1;

void Show(const SceneObject& o, bool active) {
    if (o) o->SetActive(active);
}

// Null both for an empty reference and for an object without a Toggle, so callers need a single
// test.
engine::Toggle* ToggleOf(const SceneObject& o) {
    return o ? o->GetComponent<engine::Toggle>() : nullptr;
}

// A button at the end of the ladder takes no tap, and looks so.
void SetUsable(const SceneObject& o, bool usable) {
    engine::SetUsable(o.get(), usable);
}

// A private room's screen has its own leave button once the room exists, no back button.
void ShowMatchmakingScreen() {
    auto& gm = GameManager::Instance();
    if (auto* screen =
            gm.matchPlayerObject ? gm.matchPlayerObject->GetComponent<net::SetMyData>() : nullptr) {
        screen->MatchPlayer();
        // Comes after MatchPlayer, so this call has the last word on the back button.
        screen->setBackButton(false);
    }
}

}  // namespace

const char* GameConfigrationController::Title(MyGameType type) {
    switch (type) {
        case MyGameType::TwoPlayer:
            return "Two Players";
        case MyGameType::FourPlayer:
            return "Four Players";
        case MyGameType::Private:
            return "Private Room";
    }
    return "";
}

// Listeners go on before the first toggle is switched on, so a change reported by that switch
// already reaches ChangeGameMode.
void GameConfigrationController::OnEnable() {
    auto& gm = GameManager::Instance();
    toggleListeners_.clear();
    for (size_t i = 0; i < Toggles.size() && i < modes.size(); ++i) {
        auto* toggle = ToggleOf(Toggles[i]);
        // A missing toggle still gets an entry, 0, so that position i here keeps matching
        // Toggles[i] when OnDisable removes the listeners.
        toggleListeners_.push_back(
            toggle ? toggle->onValueChanged.AddListener(
                         [this, mode = modes[i]](bool on) { ChangeGameMode(on, mode); })
                   : 0);
    }
    currentBidIndex = 0;
    UpdateBid(true);
    if (!Toggles.empty())
        if (auto* first = ToggleOf(Toggles.front())) first->SetIsOn(true);
    // Set directly as well, so the mode is Classic whether or not the switch above reported a
    // change.
    gm.mode = game::MyGameMode::Classic;
    if (auto* text = TitleText ? TitleText->GetComponent<engine::Text>() : nullptr)
        text->text = Title(gm.type);
    Show(privateRoomJoin, gm.type == MyGameType::Private);
}

// The order matters: with the listeners gone, switching the first toggle back on does not
// overwrite the mode in GameManager, and UpdateBid(false) redraws the first stake while
// payoutCoins keeps the player's choice.
void GameConfigrationController::OnDisable() {
    for (size_t i = 0; i < toggleListeners_.size() && i < Toggles.size(); ++i)
        if (auto* toggle = ToggleOf(Toggles[i]); toggle && toggleListeners_[i])
            toggle->onValueChanged.RemoveListener(toggleListeners_[i]);
    toggleListeners_.clear();
    Show(privateRoomJoin, false);
    currentBidIndex = 0;
    UpdateBid(false);
    if (!Toggles.empty())
        if (auto* first = ToggleOf(Toggles.front())) first->SetIsOn(true);
}

// currentBidIndex must lie between 0 and kLastBid, since both tables are read without a check;
// IncreaseBid and DecreaseBid keep it there.
void GameConfigrationController::UpdateBid(bool changeBidInGM) {
    if (auto* text = bidText ? bidText->GetComponent<engine::Text>() : nullptr)
        text->text = StaticStrings::bidValuesStrings[size_t(currentBidIndex)];
    if (changeBidInGM)
        GameManager::Instance().payoutCoins = StaticStrings::bidValues[size_t(currentBidIndex)];
    SetUsable(MinusButton, currentBidIndex != 0);
    SetUsable(PlusButton, currentBidIndex != kLastBid);
}

void GameConfigrationController::IncreaseBid() {
    if (currentBidIndex >= kLastBid) return;
    ++currentBidIndex;
    UpdateBid(true);
}

void GameConfigrationController::DecreaseBid() {
    if (currentBidIndex <= 0) return;
    --currentBidIndex;
    UpdateBid(true);
}

// Only a toggle going on counts, so the report of the one going off may come before or after it
// without changing the result.
void GameConfigrationController::ChangeGameMode(bool isActive, game::MyGameMode mode) {
    if (isActive) GameManager::Instance().mode = mode;
}

void GameConfigrationController::setCreatedProvateRoom() {
    GameManager::Instance().JoinedByID = false;
}

// Closing the panel this way also forgets the friend picked for a challenge, which OnDisable alone
// does not do.
void GameConfigrationController::HideThisScreen() {
    gameObject().SetActive(false);
    GameManager::Instance().challengedFriendIDForMainMenuGame.clear();
}

void GameConfigrationController::startGame() {
    auto& gm = GameManager::Instance();
    auto* room = app().Service<services::RoomClient>();
    if (room && !room->InLobby() && room->IsConnectedAndReady()) room->JoinLobby();
    // Tested before a room is created or a game started. Having exactly the stake is enough: with
    // a stake of 500, 500 coins pass, while 499 open the dialog and end here.
    if (gm.myPlayerData.GetCoins() < gm.payoutCoins) {
        if (gm.dialog) {
            gm.dialog->SetActive(true);
            // Its root outlives the scenes: over the menu built after it.
            gm.dialog->root().SetAsLastSibling();
        }
        return;
    }
    net::PlayFabManager* manager = gm.playfabManager.get();
    if (gm.type == MyGameType::Private) {
        // A room joined by its ID exists already, so nothing is created and no challenge is sent.
        if (gm.JoinedByID) {
            ShowMatchmakingScreen();
            return;
        }
        if (manager) manager->CreatePrivateRoom();
        ShowMatchmakingScreen();
        // The challenge goes out 3 seconds after the request above, which gives the room time to
        // come into being.
        Invoke("joinGameCalledFromMainmenu", kInviteDelay,
               [this] { joinGameCalledFromMainmenu(); });
        return;
    }
    if (manager) manager->startRandomGame();
}

void GameConfigrationController::joinGameCalledFromMainmenu() {
    account::ChallengeChosenFriend();
}

void GameBetConfigurationController::hideUI() {
    gameObject().SetActive(false);
}

void GameBoardConfigurationController::Start() {
    const std::string stored = app().prefs().GetString("boardType", "");
    int index = -1;
    try {
        size_t used = 0;
        index = std::stoi(stored, &used);
        // stoi stops at the first character it can't use: "1x" gives 1 with used at 1, but the
        // text has 2 characters, so the value is refused.
        if (used != stored.size()) index = -1;
    } catch (const std::exception&) {
        index = -1;  // missing or not a number: no toggle is chosen
    }
    for (size_t i = 0; i < Toggles.size(); ++i)
        if (auto* toggle = ToggleOf(Toggles[i])) {
            const size_t board = i;
            toggle->onValueChanged.AddListener([this, board](bool on) {
                if (board < modes.size()) ChangeGameMode(on, modes[board]);
            });
            // Set without notice, so restoring the choice does not save it again. The stored
            // number is an enum value compared with a position, so toggles and enum must run in
            // the same order; -1 matches no toggle and leaves them all off.
            toggle->SetIsOnWithoutNotify(int(i) == index);
        }
}

// Being switched off is ignored, so the last board stays chosen. The others are cleared without
// notice, which keeps this method from being called again for each of them.
void GameBoardConfigurationController::ChangeGameMode(bool isActive, game::MyBoardType type) {
    if (!isActive) return;
    // Only one board at a time, as a toggle group does.
    for (size_t i = 0; i < Toggles.size() && i < modes.size(); ++i)
        if (auto* toggle = ToggleOf(Toggles[i]); toggle && modes[i] != type)
            toggle->SetIsOnWithoutNotify(false);
    GameManager::Instance().boardType = type;
    app().prefs().SetString("boardType", std::to_string(int(type)));
    app().prefs().Save();
}

void GameBoardConfigurationController::exitToMainMenu() {
    std::vector<engine::Toggle*> toggles;
    if (boardTypes) boardTypes->GetComponentsInChildren(toggles, true);
    for (auto* toggle : toggles) {
        if (!toggle->isOn()) continue;
        const std::string& name = toggle->gameObject().name();
        // The first toggle found on decides, by its object's name; a name other than these two
        // selects the third board. With none on, nothing is saved and the screen just closes.
        const game::MyBoardType board = name == "Toggle"    ? modes[0]
                                        : name == "Toggle1" ? modes[1]
                                                            : modes[2];
        ChangeGameMode(true, board);
        break;
    }
    Show(LudoDashBoardConfigurationScreen, false);
}

}  // namespace tumbora::menu
