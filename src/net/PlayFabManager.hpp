#pragma once
// The persistent manager: the one component that carries a signed-in player from the login
// scene to the end of the process or the next sign-out. It lives on the login scene's
// "PlayFabManager" object, survives every later scene load and registers itself in the session
// state (GameManager::playfabManager).
//
// Its duties are split by file: PlayFabManager.cpp (creation and registration),
// PlayFabManagerData.cpp (the player data record), PlayFabLogin.cpp (the guest login),
// PlayFabConnection.cpp (token, room service, lobby, pauses, disconnects, reconnect and rejoin),
// PlayFabMatchmaking.cpp (random tables and private rooms) and PlayFabMembership.cpp (the room's
// members, the bots and the start of the game, with the room events 171, 173, 174 and 179).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/engine/Component.hpp"
#include "platform/engine/Math.hpp"
#include "platform/engine/Object.hpp"
#include "platform/engine/Random.hpp"
#include "platform/engine/Resources.hpp"
#include "platform/services/RoomClient.hpp"
#include "video/IVideoTable.hpp"

namespace tumbora::video {
class AgoraInterface;
}
namespace tumbora::engine {
class GameObject;
}

namespace tumbora::net {

class PlayFabManager : public engine::Component,
                       public video::IVideoRecord,
                       public services::RoomCallbacks {
  public:
    // ---- session
    // The signed-in player's back-end id, set by the login flows; also the player's room and
    // chat user id.
    std::string PlayFabId;

    // Runs once getPlayerDataRequest has installed the local player's record. The connection
    // duty points it at the menu-scene loading (loadSceneMenu); while it is empty nothing
    // follows the load.
    std::function<void()> playerDataLoaded;

    // ---- lifecycle
    // Back-end request settings (title id, time-out), the room event subscription and
    // persistence across scene loads.
    void Awake() override;
    // Registers the manager as GameManager::playfabManager and takes the built-in avatars.
    void Start() override;
    // The room service's callbacks reach the manager while it is enabled.
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    // Handles a disconnect seen since the last frame.
    void Update() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationFocus(bool focused) override;

    // ---- the guest login (PlayFabLogin.cpp)
    // Logs in with the installation's identifier (stored setting "unique_identifier", made once),
    // writes a new account's keys, then asks for the room-service token. A failure tries again
    // after a pause.
    void Login();
    // Gives an account that never played this title its initial keys.
    void CheckIfFirstTitleLogin(const std::string& id, bool fb);

    // ---- connection (PlayFabConnection.cpp)
    std::string authToken;  // the room-service token; never logged
    bool isInMaster = false;
    bool isInLobby = false;
    bool gamepaused = false;
    bool skipRejoinChecks = false;
    bool persistenceEnabled = false;
    int minTimeRequiredToRejoin = 0;  // ms
    bool rejoinCalled = false;
    bool reconnectCalled = false;
    bool pendingAction = false;
    services::DisconnectCause lastDisconnectCause = services::DisconnectCause::None;
    bool wasInRoom = false;
    std::vector<engine::SpriteRef> avatarSprites;
    services::RaiseEventOptions raiseEventOptions;
    services::SendOptions sendOptions;
    // The menu would open now (on the master server, in the lobby, the record loaded). Until
    // "MenuScene" exists this stands for its loading: the program starts the table it chose.
    std::function<void()> menuOpened;
    // The signed-in session ended after an unexpected disconnect. Until the login scene exists
    // this stands for its loading: the program shows the cause and signs in again or stops.
    std::function<void(services::DisconnectCause cause)> sessionEnded;

    PlayFabManager();
    void GetPhotonToken();
    void OnPhotonAuthenticationSuccess(const std::string& token);
    void OnConnectedToMaster() override;
    void OnJoinedLobby() override;
    void OnLeftLobby() override;
    void OnDisconnected(services::DisconnectCause cause) override;
    void OnStateChanged(services::ClientState from, services::ClientState to);
    void HandleDisconnect();
    void CheckAndRejoin();
    // Waits in 0.1 s steps, without limit, until the client is on the master server and in the
    // lobby, then opens the menu. Started once the player's record has loaded.
    void loadSceneMenu();
    // Opens "GameScene" once per game.
    void LoadGameScene();
    // Ends the session: video engine, manager and session state go.
    void switchUser();
    void destroy();
    void DisconnecteFromPhoton();

    // ---- matchmaking (PlayFabMatchmaking.cpp)
    std::vector<services::RoomInfo> globalMainRoomList;
    std::map<std::string, services::RoomInfo> cachedRoomList;
    bool roomOwner = false;

    // "m": mode name + type name + stake, for example ClassicTwoPlayer500.
    static std::string MatchKey();
    // A random table with the current choices: the matchmaking screen is reset and shown with
    // its back button, then JoinRoomAndStartGame.
    void startRandomGame();
    void JoinRoomAndStartGame();
    void OnJoinRandomFailed(int returnCode, const std::string& message) override;
    void CreatePrivateRoom();
    void OnCreatedRoom() override;
    void OnCreateRoomFailed(int returnCode, const std::string& message) override;
    void OnJoinRoomFailed(int returnCode, const std::string& message) override;
    void OnRoomListUpdate(const std::vector<services::RoomInfo>& roomList) override;
    void UpdateCachedRoomList(const std::vector<services::RoomInfo>& roomList);
    // The code dialog's join: the service is asked for the one room named `code` (private rooms
    // are not listed); its stake is taken from "pc" and the room joined when the player's coins
    // cover it. NoSuchRoom while the answer is on its way (call again) and when there is none.
    enum class CodeJoin { Sent, NoSuchRoom, NotEnoughCoins };
    CodeJoin JoinRoomByCode(const std::string& code);
    void OnRoomFound(const services::RoomInfo& room) override;
    void OnFindRoomFailed(const std::string& roomName, int returnCode,
                          const std::string& message) override;
    // The code last asked for, and the service's answer once it came.
    struct CodeLookup {
        std::string code;
        bool answered = false;
        std::optional<services::RoomInfo> room;
    };
    CodeLookup codeLookup;
    // Join and create failures, for the matchmaking screen.
    std::function<void()> joinFailed;

    // ---- room membership and the start (PlayFabMembership.cpp)
    void OnJoinedRoom() override;
    void OnPlayerEnteredRoom(const services::Player& newPlayer) override;
    void OnPlayerLeftRoom(const services::Player& otherPlayer) override;
    // A master who left before the start took its timers along: the new one arms its own.
    void OnMasterClientSwitched(const services::Player& newMasterClient) override;
    void OnLeftRoom() override;
    void OnEvent(const services::EventData& event);
    int GetFirstFreeSlot() const;
    // An arrival shown (a member's record read, or a bot seated): counts it and, on the master,
    // re-arms the bot timer or starts the full table.
    void PlayerJoined(int index, const std::string& id);
    // A departure: one fewer, the slot cleared.
    void PlayerDisconnected(int index);
    void WaitForNewPlayer();
    // How long the room's master waits for more players before it seats bots
    // (StaticStrings::WaitTimeUntilStartWithBots unless the program says otherwise).
    double waitUntilBotsSeconds = -1;
    void StartGameWithBots();
    void LoadBots();
    void AddBots();
    void AddBot(int index);
    // A bot's face and name: an avatar of `avatars` but its last picture that nobody at the
    // table shows yet, and a name that fits it (women's avatars and names at even places,
    // men's at odd ones) that nobody at the table carries, both drawn uniformly.
    struct BotLook {
        engine::SpriteRef avatar;
        std::string name;
    };
    static BotLook DrawBotLook(engine::Random& random,
                               const std::vector<engine::SpriteRef>& avatars,
                               const std::vector<engine::SpriteRef>& takenAvatars,
                               const std::vector<std::string>& takenNames);
    void StartGame();
    void startGameScene();

    // ---- the player data record (each write is one public update of whole values computed
    // from the local copy GameManager::myPlayerData)
    // The ten keys of a new account, social (`fb`) or not.
    void setInitNewAccountData(bool fb);
    // Fetches the record of PlayFabId and installs it as GameManager::myPlayerData (publishing
    // the player's name and avatar), then runs playerDataLoaded. A failure is logged only.
    void getPlayerDataRequest();
    // "Coins" := cached coins + count; not clamped at 0 (callers check the balance first).
    void addCoinsRequest(int count);
    // "Chats" := cached chats + ";'<index>'".
    void updateBoughtChats(int index);
    // "Emoji" := value in decimal (the player's video user id of the last video call).
    void UpdateBoughtEmojis(std::uint32_t value) override;
    // The record keeps neither gems nor the chosen board: these change nothing.
    void addGemsRequest(int count);
    void addBoardRequest(int index);

    // ---- video session hooks (PlayFabManagerVideo.cpp) ----------------------------------------
    // The running video session, when one exists (also GameManager::agoraappInstance).
    std::shared_ptr<video::AgoraInterface> agoraapp;
    // Shown while the camera permission is missing; destroyed once it is granted.
    engine::Ref<engine::GameObject> permissionPlaceholder;
    // Local preview zoom.
    bool isZoomed = false;
    engine::Vec3 startPosition, startScale;
    engine::Vec3 newPosition{0, 0, 1};
    engine::Vec3 newScale{1, 2.1f, 1};
    // Starts or joins the local video session for a call of `type` ("video" or "audio") as the
    // player `id`, at two-player and private tables, once camera and microphone are allowed.
    void startagoraChat(const std::string& type, const std::string& id);
    // The local preview on the local player's panel ("0;" + own id).
    void bindSurfaceVideoForLocalPlayer();
    void onVideoPlaceholderClick(engine::GameObject& preview);
    // ---- end of the video session hooks --------------------------------------------------------

  private:
    // These two wait in 0.05 s steps until the client is on the master server and in the lobby,
    // then send the join or the create.
    engine::Routine TryToJoinRandomRoom(services::Hashtable properties);
    engine::Routine TryToCreateGameAfterFailedToJoinRandom(services::RoomOptions options);
    // Seats the bot of `index` after `delay` seconds.
    engine::Routine AddBotAfterDelay(int index, double delay);
    // The routine of loadSceneMenu.
    engine::Routine WaitForLobbyThenOpenMenu();
    void RequestOpponentRecord(int slot, const std::string& id);
    void CloseRoom();
    // Shows or hides the table's picture for a private table's lost room connection.
    void ShowConnectingImage(bool shown);

    services::RoomClient* room_ = nullptr;
    int eventListener_ = 0;
    int stateListener_ = 0;
    bool callbacksAdded_ = false;
    // Members whose ReadyToPlay was counted in this room: a member counts once.
    std::set<int> readySenders_;
};

}  // namespace tumbora::net
