/*
 * Starts the main menu and answers its buttons. Start hands the menu's objects to GameManager,
 * where other components find them, fills in the name, picture and coins, and listens to the
 * device's back button until OnDestroy. Update then keeps the coin texts in step with the local
 * record. Several buttons just run a callback, which is skipped when no component has set it.
 * ShowGameConfiguration leads on to the set-up panel, which reads the game type from GameManager
 * as it becomes active.
 */
#include "menu/InitMenuScript.hpp"

#include "game/GameManager.hpp"
#include "game/StaticStrings.hpp"
#include "net/ControlAvatars.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/UI.hpp"
#include "platform/services/RoomClient.hpp"

namespace tumbora::menu {

using game::GameManager;
using game::MyGameType;
using game::StaticStrings;

namespace {

constexpr int kRateEvery = 8;  // games between two rate prompts

void Show(const SceneObject& o, bool active) {
    if (o) o->SetActive(active);
}

void SetText(const SceneObject& o, const std::string& text) {
    if (auto* t = o ? o->GetComponent<engine::Text>() : nullptr) t->text = text;
}

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // tolower needs a value that fits an unsigned char. Where char is signed, bytes above 127
    // would arrive negative without the cast, which is undefined behaviour.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

void InitMenuScript::Start() {
    auto& gm = GameManager::Instance();
    auto& prefs = app().prefs();
    // 1. Sound: the stored switch is 0 (or absent) for on.
    app().device().SetAudioPaused(prefs.GetInt(StaticStrings::SoundsKey, 0) != 0);
    // 2. Rewards on the buttons.
    SetText(FacebookLinkReward, "+ " + std::to_string(StaticStrings::CoinsForLinkToFacebook));
    SetText(rewardedVideoText, "+" + std::to_string(StaticStrings::rewardForVideoAd));
    // 3.
    if (!StaticStrings::isFourPlayerModeEnabled) Show(FourPlayerMenuButton, false);
    // 4. What other components reach through the session state.
    gm.FacebookLinkButton = FacebookLinkButton;
    // The set-up panel's startGame opens this object when the coins fall short of the stake, and
    // takes its waiting screen from matchPlayerObject below.
    gm.dialog = dialog;
    gm.tablesCanvas = tablesCanvas;
    gm.matchPlayerObject = matchPlayer;
    gm.backButtonMatchPlayers = backButtonMatchPlayers;
    gm.fbButtonMainMenu = MainMenuFacebbokButton;
    gm.MatchPlayersCanvas = MatchPlayersCanvas;
    gm.myAvatarGameObject = playerAvatar;
    gm.myNameGameObject = playerName;
    gm.coinsTextMenu = coinsText;
    gm.coinsTextShop = coinsTextShop;
    gm.initMenuScript = this;
    // 5. A record without a name gets one of the built-in names.
    if (gm.nameMy.empty() || EqualsIgnoreCase(gm.nameMy, "error")) {
        // The upper bound is left out of the draw, so the index stays inside the list, which must
        // not be empty. The pick also goes into the player's record, so that a later start finds a
        // name and does not draw again.
        const auto& names = StaticStrings::randomNames;
        gm.nameMy = names[size_t(app().random().RangeExclusive(0, int(names.size())))];
        gm.myPlayerData.UpdateUserData({{account::MyPlayerData::PlayerName, gm.nameMy}});
    }
    SetText(playerName, gm.nameMy);
    // 6.
    if (prefs.GetString("LoggedType", "") == "Facebook") {
        // With a Facebook login the offer to link goes away. Otherwise FacebookLinkButton keeps
        // the state the scene gave it.
        Show(FacebookLinkButton, false);
        Show(MainMenuFacebbokButton, true);
    } else {
        Show(MainMenuFacebbokButton, false);
    }
    // 7.
    if (gm.avatarMy)
        if (auto* image = playerAvatar ? playerAvatar->GetComponent<engine::Image>() : nullptr)
            image->sprite = gm.avatarMy;
    // 8.
    if (showInterstitial) showInterstitial();
    // 9. The rate prompt, every eighth game until the player has rated.
    const int played = prefs.GetInt("GamesPlayed", 1);
    // A missing count reads as 1 and gives no prompt. At 16, 16 % 8 is 0, so the window opens and
    // 17 is stored; coming back to the menu without another game then does not prompt again.
    if (played % kRateEvery == 0 && prefs.GetInt("GameRated", 0) == 0) {
        Show(rateWindow, true);
        prefs.SetInt("GamesPlayed", played + 1);
    }
    UpdateCoins();
    backListener_ = app().device().onBack.AddListener([this] { showQuitDialoge(); });
}

void InitMenuScript::OnDestroy() {
    // The handler holds this component, so it has to leave the device's list before the component
    // is gone. 0 means that nothing is registered.
    if (backListener_) app().device().onBack.RemoveListener(backListener_);
    backListener_ = 0;
}

void InitMenuScript::Update() {
    UpdateCoins();
}

void InitMenuScript::UpdateCoins() {
    const int coins = GameManager::Instance().myPlayerData.GetCoins();
    // shownCoins_ starts at -1, so a first balance of 0 is drawn too. After that the texts are
    // written only when the balance differs, which keeps the call from Update cheap.
    if (coins == shownCoins_) return;
    shownCoins_ = coins;
    SetText(coinsText, std::to_string(coins));
    SetText(coinsTextShop, std::to_string(coins));
}

void InitMenuScript::ShowGameConfiguration(int index) {
    // The button's number is cast straight to MyGameType, so a value outside 0 to 2 is dropped
    // here.
    if (index < 0 || index > 2) return;
    if (showInterstitial) showInterstitial();
    // Set before the panel is shown, because its OnEnable reads the type for the title and for
    // privateRoomJoin.
    GameManager::Instance().type = static_cast<MyGameType>(index);
    // Shown afresh, so the panel's reset to the first stake and Classic runs every time.
    Show(GameConfigurationScreen, false);
    Show(GameConfigurationScreen, true);
}

void InitMenuScript::ShowLudoDashboardConfiguration() {
    Show(LudoDashBoardConfigurationScreen, true);
}

void InitMenuScript::MakeLudoBoardUI() {
    ShowLudoDashboardConfiguration();
}

// Passes by the set-up panel, so this method leaves the type, mode and stake in GameManager as
// they are.
void InitMenuScript::startQuickGame() {
    auto& gm = GameManager::Instance();
    if (gm.playfabManager) gm.playfabManager->startRandomGame();
}

// Each press closes one window, the first open one in the list's order, and the quit question
// comes only when none is open. The question is itself in the list, so a second press takes it
// away instead of quitting.
void InitMenuScript::showQuitDialoge() {
    // Another window open over the menu closes first.
    for (const SceneObject* open : {&GameConfigurationScreen, &LudoDashBoardConfigurationScreen,
                                    &dialog, &rateWindow, &quitDialoge})
        if (*open && (*open)->activeSelf()) {
            (*open)->SetActive(false);
            return;
        }
    Show(quitDialoge, true);
}

void InitMenuScript::quitGame() {
    app().Quit();
}

void InitMenuScript::QuitApp() {
    // From here on Start's test for the rate prompt fails, whatever the number of games.
    app().prefs().SetInt("GameRated", 1);
    app().device().OpenURL(StaticStrings::StorePageAddress());
    Show(rateWindow, false);
}

void InitMenuScript::LinkToFacebook() {
    if (linkToFacebook) linkToFacebook();
}

void InitMenuScript::showFacebookFriends() {
    if (openFriends) openFriends();
}

void InitMenuScript::showMainFacebookFriends() {
    if (openFriends) openFriends();
}

void InitMenuScript::switchUser() {
    auto& gm = GameManager::Instance();
    if (gm.playfabManager) gm.playfabManager->switchUser();
}

}  // namespace tumbora::menu
