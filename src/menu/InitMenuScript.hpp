#pragma once
// The main menu ("MenuScene"): its start script and buttons (InitMenuScript), the set-up panel
// of table type, mode and stake (GameConfigrationController, with a second panel of the same
// layout, GameBetConfigurationController), and the board panel
// (GameBoardConfigurationController). The choices live in GameManager and persist between
// games; the board also on the device ("boardType"), which is what the table draws.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/GameEnums.hpp"
#include "platform/engine/Component.hpp"
#include "platform/engine/Object.hpp"

namespace tumbora::engine {
class GameObject;
class Toggle;
}  // namespace tumbora::engine

namespace tumbora::menu {

using SceneObject = engine::Ref<engine::GameObject>;

class InitMenuScript : public engine::Component {
  public:
    SceneObject playerName, playerAvatar, matchPlayer, backButtonMatchPlayers, MatchPlayersCanvas,
        menuCanvas, GameConfigurationScreen, LudoDashBoardConfigurationScreen, FourPlayerMenuButton,
        FacebookLinkButton, FacebookLinkReward, MainMenuFacebbokButton, fbFriendsMenu, dialog,
        coinsText, coinsTextShop, tablesCanvas, rateWindow, quitDialoge, rewardedVideoText;

    // The windows of the shop, the fortune wheel, the settings, the profile editor, the
    // friends list and the rewarded advert belong to their own components; the menu's buttons
    // call these when such a component is there.
    std::function<void()> openShop, openWheel, openSettings, openProfile, openFriends,
        showRewardedVideo, showInterstitial, linkToFacebook;

    void Start() override;
    void Update() override;
    void OnDestroy() override;

    void ShowGameConfiguration(int index);
    void ShowLudoDashboardConfiguration();
    void MakeLudoBoardUI();
    void startQuickGame();
    void showQuitDialoge();
    void quitGame();
    // The rate button: never asks again, and opens the store page.
    void QuitApp();
    void LinkToFacebook();
    void showFacebookFriends();
    void showMainFacebookFriends();
    void switchUser();

    // The coins shown in the menu and the shop, from the local record.
    void UpdateCoins();

  private:
    uint64_t backListener_ = 0;
    int shownCoins_ = -1;
};

class GameConfigrationController : public engine::Component {
  public:
    static constexpr std::array<game::MyGameMode, 3> kModes{
        game::MyGameMode::Classic, game::MyGameMode::Quick, game::MyGameMode::Master};

    SceneObject TitleText, bidText, MinusButton, PlusButton;
    std::vector<SceneObject> Toggles;
    int currentBidIndex = 0;
    std::array<game::MyGameMode, 3> modes = kModes;
    SceneObject privateRoomJoin;

    void OnEnable() override;
    void OnDisable() override;

    void IncreaseBid();
    void DecreaseBid();
    void UpdateBid(bool changeBidInGM);
    void ChangeGameMode(bool isActive, game::MyGameMode mode);
    void startGame();
    void setCreatedProvateRoom();
    // The challenge of the friend chosen in the friends window, once the room exists
    // (account::ChallengeChosenFriend).
    void joinGameCalledFromMainmenu();
    void HideThisScreen();

    static const char* Title(game::MyGameType type);

  private:
    std::vector<uint64_t> toggleListeners_;
};

// A second panel of the same layout, closed by its own button.
class GameBetConfigurationController : public engine::Component {
  public:
    SceneObject TitleText, bidText, MinusButton, PlusButton;
    std::vector<SceneObject> Toggles;
    int currentBidIndex = 0;
    std::array<game::MyGameMode, 3> modes = GameConfigrationController::kModes;
    SceneObject privateRoomJoin;

    void hideUI();
};

class GameBoardConfigurationController : public engine::Component {
  public:
    SceneObject boardTypes;  // the toggle group: its children are the board toggles
    std::vector<SceneObject> Toggles;
    std::array<game::MyBoardType, 3> modes{
        game::MyBoardType::ludobaord, game::MyBoardType::ludoboard1, game::MyBoardType::ludoboard2};
    SceneObject LudoDashBoardConfigurationScreen;

    void Start() override;
    void ChangeGameMode(bool isActive, game::MyBoardType type);
    void exitToMainMenu();
};

}  // namespace tumbora::menu
