#pragma once
// The session state of one device: the table the player chose, the room's opponents, the seats
// and turn flags of the game in play, the bot script, the local player's record and profile,
// and references to the long-lived components, which register themselves here.
//
// One instance per device, made on first use of Instance() and kept until the device ends.
// Everything runs on the device's main thread; nothing is locked.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/ComponentForwards.hpp"
#include "game/GameEnums.hpp"
#include "game/IMiniGame.hpp"
#include "game/MyPlayerData.hpp"
#include "game/PlayerObject.hpp"
#include "game/StaticStrings.hpp"
#include "platform/engine/Application.hpp"

namespace tumbora::game {

class GameManager : public engine::DeviceSingleton<GameManager> {
  public:
    template <class T>
    using Ref = engine::Ref<T>;
    using SceneObject = engine::Ref<engine::GameObject>;
    using Picture = engine::SpriteRef;

    // Puts back the per-game values: the opponent slots, the room's counts and the scene and
    // video flags. The table choice, the seats, the bot script, the turn flags and the social
    // state stay as they are.
    void resetAllData();

    // ---- table configuration, chosen in the menu and by matchmaking; kept between games
    MyGameType type = MyGameType::TwoPlayer;
    MyGameMode mode = MyGameMode::Classic;
    MyBoardType boardType = MyBoardType::ludobaord;
    int payoutCoins = StaticStrings::challangeCoinsRequired;
    int requiredPlayers = 4;
    std::string privateRoomID;
    bool JoinedByID = false;
    bool roomOwner = false;

    // ---- room and seats, filled while matchmaking. Slot i is the i-th opponent to arrive;
    // an empty id is a free seat.
    static constexpr int kOpponentSlots = 3;
    std::vector<std::string> opponentsIDs = std::vector<std::string>(kOpponentSlots);
    std::vector<std::string> opponentsNames = std::vector<std::string>(kOpponentSlots);
    std::vector<Picture> opponentsAvatars = std::vector<Picture>(kOpponentSlots);
    int currentPlayersCount = 0;
    int readyPlayersCount = 1;  // the local seat is ready from the start
    int firstPlayerInGame = 0;
    bool isBotsLoaded = false;
    std::vector<int> botDiceValues;
    std::vector<float> botDelays;
    bool gameSceneStarted = false;
    std::string GameScene;
    bool opponentDisconnected = false;

    // ---- the game in play. Seats are shared with the table that made them.
    std::vector<std::shared_ptr<PlayerObject>> playerObjects;
    std::shared_ptr<PlayerObject> currentPlayer;
    int myPlayerIndex = 0;
    bool needToKillOpponentToEnterHome = false;
    MiniGameRef miniGame;
    bool isMyTurn = false;
    bool diceShot = false;
    bool isDiceRolled = false;
    bool autoDiceRoll = false;
    float playerTime = 20;  // seconds per turn

    // ---- the local player, profile and social login
    account::MyPlayerData myPlayerData;
    std::string nameMy;
    Picture avatarMy;
    std::string avatarMyUrl;
    Picture facebookAvatar;
    std::string facebookIDMy;
    std::string facebookAccessToken;
    bool LinkFbAccount = false;
    bool logged = false;
    Picture avatarOpponent;

    // ---- friends, presence, invitations
    std::vector<std::string> friendsIDForStatus;
    std::vector<std::vector<std::string>> friendsStatuses;  // rows of [user id, status]
    std::string challengedFriendID;
    std::string challengedFriendIDForMainMenuGame;
    bool inviteFriendActivated = false;
    std::string invitationID;
    std::string invitationIDVideo;

    // ---- video chat
    std::vector<SceneObject> ActivePlayersInGameForVideo;
    bool isVideoLoaded = false;
    bool isGameLoaded = false;
    int startVideoCall = 0;  // 1 video, 0 audio only
    std::vector<std::string> videoPlaceholdersClicked;
    int lastVideoCallPlaceholder = 1;
    std::string lastVideoCallPlayfabID;
    bool isCallbackHit = false;
    std::uint32_t lastagorauid = 0;
    bool isAgoraIDAdded = false;
    std::string agoraOpponentPlayerID;
    std::shared_ptr<video::AgoraInterface> agoraappInstance;
    services::VideoEngine* agoraEngine = nullptr;  // owned by the device's services

    // ---- long-lived components, each stored by the component itself. Their types are above
    // this layer: lower layers call them through interfaces of their own (ComponentRef::As).
    ComponentRef<net::PlayFabManager> playfabManager;
    ComponentRef<table::GameGUIController> gameGUIController;
    ComponentRef<account::FacebookManager> facebookManager;
    ComponentRef<account::FacebookFriendsMenu> facebookFriendsMenu;
    ComponentRef<menu::InitMenuScript> initMenuScript;
    ComponentRef<net::ControlAvatars> controlAvatars;
    ComponentRef<net::ConnectionLostController> connectionLost;
    ComponentRef<menu::AdControllerNew> adsControllerNew;
    ComponentRef<menu::InterstitialAdsControllerScript> interstitialAds;
    services::ChatClient* chatClient = nullptr;               // owned by the device's services
    services::RealtimeDatabase* DatabaseReference = nullptr;  // root of the hosted database

    // ---- scene objects registered by the menu and dialogs; stale once their scene unloads
    SceneObject FacebookLinkButton;
    SceneObject dialog;
    SceneObject tablesCanvas;
    SceneObject matchPlayerObject;
    SceneObject backButtonMatchPlayers;
    SceneObject fbButtonMainMenu;
    SceneObject MatchPlayersCanvas;
    SceneObject myAvatarGameObject;
    SceneObject myNameGameObject;
    SceneObject coinsTextMenu;
    SceneObject coinsTextShop;
    SceneObject reconnectingWindow;
    SceneObject invitationDialog;
    SceneObject friendButtonMenu;
    SceneObject smallMenu;

  private:
    friend class engine::Application;
    GameManager() = default;
};

}  // namespace tumbora::game
