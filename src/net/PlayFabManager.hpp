#pragma once
// The persistent manager: the one component that carries a signed-in player from the login
// scene to the end of the process or the next sign-out. It lives on the login scene's
// "PlayFabManager" object, survives every later scene load and registers itself in the session
// state (GameManager::playfabManager).
//
// Its duties are split by file: PlayFabManager.cpp (creation and registration),
// PlayFabManagerData.cpp (the player data record), PlayFabLogin.cpp (the guest login, the retries
// of every login, the stored login type), PlayFabAccounts.cpp (e-mail accounts: sign-in,
// registration, recovery and reset; the kept credentials; showMenu, permissions),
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
#include "platform/services/BackendClient.hpp"
#include "platform/services/ChatClient.hpp"
#include "platform/services/RoomClient.hpp"
#include "video/IVideoTable.hpp"

namespace tumbora::video {
class AgoraInterface;
}
namespace tumbora::engine {
class GameObject;
class InputField;
class Text;
class Image;
}  // namespace tumbora::engine
namespace tumbora::services {
class CredentialStore;
}

namespace tumbora::net {

// What the last session's end leaves for the next login scene of the device (one per device,
// app.Singleton): the scene shows the connection-lost dialog when the session ended on a lost
// connection.
struct SessionEndNotice {
    bool connectionLost = false;
    services::DisconnectCause cause = services::DisconnectCause::None;
    int sessionsEnded = 0;
};

class PlayFabManager : public engine::Component,
                       public video::IVideoRecord,
                       public services::RoomCallbacks,
                       public services::ChatClientListener {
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
    // Unloads the video engine of a running video session.
    void OnApplicationQuit() override;

    // ---- the guest login and the retries (PlayFabLogin.cpp)
    // Logs in with the installation's identifier (stored setting "unique_identifier", made once
    // from the operating system's cryptographic source), writes a new account's keys, then asks
    // for the room-service token. A failure tries again after a growing pause.
    void Login();
    // Gives an account that never played this title its initial keys.
    void CheckIfFirstTitleLogin(const std::string& id, bool fb);
    // A new installation identifier: a random (version 4) GUID in its 36-character hyphenated
    // lower-case form, from getrandom(2).
    static std::string NewInstallationId();
    // The pause before the login attempt after `failures` failed ones: 0.5 s doubling up to
    // kMaxLoginRetrySeconds, or the service's own back-off when it asks for longer.
    static constexpr double kFirstLoginRetrySeconds = services::kFirstRetrySeconds;
    static constexpr double kMaxLoginRetrySeconds = services::kMaxRetrySeconds;
    static double LoginRetryDelay(int failures, std::int64_t retryAfterMs);
    // Failed login attempts in a row; 0 after a success.
    int loginFailures = 0;
    // Errors after which the same login may well succeed: no answer, or "come back later". A
    // refused credential or token is not one: the same request gets the same answer.
    static bool IsTransientLoginError(const std::string& code);
    // Sends `attempt` again after the growing pause and tells the player that the game is still
    // connecting. Every login's retries and the first reach of the server go through it.
    void RetryLogin(const std::string& what, const std::string& errorCode,
                    std::int64_t retryAfterMs, std::function<void()> attempt);
    // Shows `text` on the loading screen's status line.
    void SetConnectingText(const std::string& text);
    // A sign-in's own write, which the account cannot do without (its login type and name, a
    // new account's first keys, its display name): a busy or unreachable back-end is asked
    // again after the logins' pauses, up to kSignInWriteTries times; a refusal is logged and
    // the sign-in goes on. `then` runs once, after the last answer. Without it, a burst of
    // sign-ins that the server turned away left accounts without a login type, which the
    // other seats of a table do not show.
    using SignInWrite = std::function<void(std::function<void()> stored,
                                           std::function<void(const services::BackendError&)>)>;
    static constexpr int kSignInWriteTries = 6;
    void StoreForSignIn(const std::string& what, SignInWrite write, std::function<void()> then,
                        int failures = 0);
    // StoreForSignIn of `changes` to the player's record (and its local copy).
    void StoreSignInRecord(services::UserDataChanges changes, std::function<void()> then);
    // StoreForSignIn of the account's display name: its id.
    void StoreDisplayName();
    // The sign-in's record (after a new account's first keys, social or not), then the rooms'
    // token: the table is joined once the record says who this is, since the other seats read it.
    void StoreSignInThenJoin(services::UserDataChanges changes, bool newAccount, bool fb);

    // ---- e-mail accounts (PlayFabAccounts.cpp). The scene objects are the login scene's;
    // each may be missing.
    engine::Ref<engine::InputField> loginEmail, loginPassword;
    engine::Ref<engine::GameObject> loginInvalidEmailorPassword;
    engine::Ref<engine::GameObject> loginCanvas;  // the e-mail login dialog
    engine::Ref<engine::InputField> regiterEmail, registerPassword, registerNickname;
    engine::Ref<engine::Text> registerInvalidInput;
    engine::Ref<engine::GameObject> registerCanvas;
    engine::Ref<engine::InputField> resetPasswordEmail, resetPasswordCode, resetPasswordNew;
    engine::Ref<engine::Text> resetPasswordInformationText;
    // The login screen, the loading screen and its status line.
    engine::Ref<engine::GameObject> loginScreen, splashCanvas;
    engine::Ref<engine::Text> connectingText;
    // showMenu's objects.
    engine::Ref<engine::GameObject> menuCanvas;
    engine::Ref<engine::Text> playerName;
    engine::Ref<engine::Image> playerAvatar;
    // The camera and microphone question, asked once (checkAndroidPermissions).
    engine::Ref<engine::GameObject> permissionDialog;

    // Signs in with the kept credentials, else the typed ones. A refusal shows the
    // invalid-credentials marker; a service that does not answer is asked again.
    void LoginWithEmailAccount();
    // Registers the typed address, password and nickname after checking them.
    void RegisterNewAccountWithID();
    // Asks the back-end to mail a recovery code to the typed address.
    void resetPassword();
    // Sets the typed new password with the typed recovery code.
    void ResetPasswordWithCode();
    // The registration's check of an e-mail address (PCRE2, without regard to case).
    static bool IsValidEmail(const std::string& email);
    // Hides the login screen and the dialogs, shows the loading screen.
    void showLoadingCanvas();
    void showMenu();
    // The pause notice of another member: logged only.
    void ProcessPauseGamePlay(const std::string& playerID, bool pauseState);
    // The scene-loaded handler of the video session: tells the session once "GameScene" loaded.
    // Returns whether it stays subscribed.
    bool OnLevelFinishedLoading(const std::string& sceneName);
    // At start: the camera and microphone question when it was never answered; the stored
    // answer otherwise.
    void checkAndroidPermissions();
    void AnswerPermissions(bool allowed);
    // Ends a running video session: leaves the channel, unloads the engine (which then holds no
    // handler of it) and lets the session go.
    void EndVideoSession();
    // The device's protected credential storage (null when it has none: nothing is kept).
    services::CredentialStore* credentials() const;

    // ---- the social login and link (PlayFabSocialLogin.cpp)
    // A link request was sent by this manager; a second one sends nothing.
    bool isFacebookLinked = false;
    // Logs in with the social network's access token (the back-end checks it with the
    // network), writes the social keys and asks for the room-service token. A failure the
    // service may get over is tried again after a growing pause; a refused token is not.
    void LoginWithFacebook(const std::string& accessToken);
    // Links the social account to the signed-in player once: the social keys and the link
    // bonus of StaticStrings::CoinsForLinkToFacebook are written in one update; no bonus when
    // the record already names this social account.
    void LinkFacebookAccount(const std::string& accessToken);
    // Run after a link succeeded (the social component asks for the picture again).
    std::function<void()> facebookLinked;
    // Run with the back-end's error code after it refused a link (this player has another
    // social account, or the request failed); the link button shows again.
    std::function<void(const std::string& code)> facebookLinkFailed;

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
    // Ends the session: video engine, manager, connection-lost dialog and session state go, and
    // "LoginSplash" is loaded (where the stored login signs in again).
    void switchUser();
    // The menu's switch-user control: as switchUser, and the device forgets the stored settings
    // and the kept credentials, so that the next start shows the login screen.
    void SignOutAndForget();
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
    // Downloads an opponent's social picture into slot `index`'s avatar (the first built-in one
    // when it does not come), then shows the arrival of `id`.
    void loadImageOpponent(const std::string& url, int index, const std::string& id);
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
    // The ten keys of a new account, social (`fb`) or not; then `then`, once they are stored
    // (StoreSignInRecord).
    void setInitNewAccountData(bool fb, std::function<void()> then = {});
    // Fetches the record of PlayFabId and installs it as GameManager::myPlayerData (publishing
    // the player's name and avatar), then runs playerDataLoaded. A failure is logged only.
    void getPlayerDataRequest();
    // "Coins" := cached coins + count; not clamped at 0 (callers check the balance first).
    void addCoinsRequest(int count);
    // "Chats" := cached chats + ";'<index>'".
    void updateBoughtChats(int index);
    // "EmojiPacks" := cached packs + ";'<index>'". Unlike the other writes it also adds the key
    // to the local copy when the copy lacks it (records made before the key existed), so the
    // pack is owned at once and not only after the next login.
    void updateBoughtEmojiPacks(int index);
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

    // ---- friends, presence and challenges (PlayFabChat.cpp) ----------------------------------
    // The device's chat client once connectToChat ran (also GameManager::chatClient).
    services::ChatClient* chatClient = nullptr;
    // The private room an accepted invitation names, for join().
    std::string roomname;
    // Loads the social network's friends into the friends window (FacebookManager's, connected
    // by the program); empty: nothing to load.
    std::function<void()> loadSocialFriends;
    // Connects the chat client as PlayFabId with the room-service token; again whenever the
    // connection drops. Called once the token has arrived.
    void connectToChat();
    // Sends the play invitation: `message` is stake ";" room name. False, and nothing sent,
    // when it is not or the text would not read back.
    bool challengeFriend(const std::string& id, const std::string& message);
    bool sendVideoCallInvite(const std::string& id, const std::string& message);
    // Loads the back-end friends into the friends window, follows their presence; `callfrom`
    // is "ingame" or "mainmenu" (whose friends button waits for the list).
    void GetAllPlayFabFriends(const std::string& callfrom);
    void GetPlayfabFriends();
    void getFBFriends();
    // GetPlayfabFriends failed: it is tried again after a pause, a few times.
    void OnPlayFabError(const services::BackendError& error);
    void OnAllPlayFabError(const services::BackendError& error);
    void join();
    // Chat callbacks.
    void DebugReturn(services::ChatDebugLevel level, const std::string& message) override;
    void OnConnected() override;
    void OnDisconnected() override;
    void OnSubscribed(const std::vector<std::string>& channels) override;
    void OnPrivateMessage(const std::string& sender, const std::string& message,
                          const std::string& target) override;
    void OnStatusUpdate(const std::string& user, int status, bool gotMessage,
                        const std::string& message) override;
    // ---- end of friends, presence and challenges -----------------------------------------------

  private:
    // These two wait in 0.05 s steps until the client is on the master server and in the lobby,
    // then send the join or the create.
    engine::Routine TryToJoinRandomRoom(services::Hashtable properties);
    engine::Routine TryToCreateGameAfterFailedToJoinRandom(services::RoomOptions options);
    // Seats the bot of `index` after `delay` seconds.
    engine::Routine AddBotAfterDelay(int index, double delay);
    // The routine of loadSceneMenu.
    engine::Routine WaitForLobbyThenOpenMenu();
    // Reads the record of the opponent seated in `slot`. A transient failure (a busy server) is
    // asked again after the logins' pauses while that opponent keeps the seat: the table waits
    // for every seat's record, so one lost answer would hold it for ever.
    void RequestOpponentRecord(int slot, const std::string& id, int failures = 0);
    // Built-in avatar number `index` (the scene's StaticGameVariablesController list), or none.
    engine::SpriteRef BuiltInAvatar(int index) const;
    void CloseRoom();
    // Shows or hides the table's picture for a private table's lost room connection.
    void ShowConnectingImage(bool shown);

    services::RoomClient* room_ = nullptr;
    int eventListener_ = 0;
    int stateListener_ = 0;
    bool callbacksAdded_ = false;
    // The subscription of OnLevelFinishedLoading to the device's scene loads (0: none).
    std::uint64_t levelLoadedListener_ = 0;

  public:
    // Subscribes OnLevelFinishedLoading to the device's scene loads, once.
    void SubscribeLevelFinishedLoading();

  private:
    // Members whose ReadyToPlay was counted in this room: a member counts once.
    std::set<int> readySenders_;
    // Friends and chat (PlayFabChat.cpp).
    void AnnounceOnline();
    void LoadFriends(const std::string& callfrom, bool fromMainMenu);
    void DetachChat();
    int friendsListGeneration_ = 0;  // answers for an older list are dropped
    int friendsRetries_ = 0;
    bool chatWasConnected_ = false;
};

}  // namespace tumbora::net
