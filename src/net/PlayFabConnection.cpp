// The manager's connection side: the room-service token from the back-end, the connection to
// the room service and its lobby, the directory record, the game scene's loading, pauses and
// focus, and what follows a disconnect (session end, or reconnect and rejoin).
#include <nlohmann/json.hpp>

#include "game/GameManager.hpp"
#include "game/StaticStrings.hpp"
#include "net/ConnectionLostController.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/protocol/RoomEvents.hpp"
#include "platform/services/BackendClient.hpp"
#include "platform/services/CredentialStore.hpp"
#include "platform/services/RealtimeDatabase.hpp"

namespace tumbora::net {

using game::GameManager;
using game::StaticStrings;
using services::ClientState;
using services::DisconnectCause;

namespace {

constexpr const char* kGameScene = "GameScene";
constexpr const char* kMenuScene = "MenuScene";
constexpr const char* kLoginScene = "LoginSplash";
constexpr double kMenuCheckSeconds = 0.1;

// Cuts white space from both ends; text made only of it becomes empty. For " ab \n", first is 1
// and last is 2, so two characters remain: "ab".
std::string Trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// None leaves the connection alone, Recover starts a reconnect or rejoin, and OutOfRange stands
// for a number that is no known cause.
enum class Recovery { None, Recover, OutOfRange };

// The switch has no default, so a compiler can warn when a new cause is not sorted into a group. A
// value outside the enumeration falls through to OutOfRange.
Recovery RecoveryFor(DisconnectCause cause) {
    switch (cause) {
        case DisconnectCause::None:
        case DisconnectCause::ExceptionOnConnect:
        case DisconnectCause::InvalidAuthentication:
        case DisconnectCause::MaxCcuReached:
        case DisconnectCause::InvalidRegion:
            return Recovery::None;
        case DisconnectCause::Exception:
        case DisconnectCause::ServerTimeout:
        case DisconnectCause::ClientTimeout:
        case DisconnectCause::DisconnectByServerLogic:
        case DisconnectCause::DisconnectByServerReasonUnknown:
        case DisconnectCause::CustomAuthenticationFailed:
        case DisconnectCause::AuthenticationTicketExpired:
        case DisconnectCause::OperationNotAllowedInCurrentState:
        case DisconnectCause::DisconnectByClientLogic:
            return Recovery::Recover;
    }
    return Recovery::OutOfRange;
}

}  // namespace

// Starts the chain that follows a sign-in: the token leads to OnPhotonAuthenticationSuccess, that
// connects the room service, and OnConnectedToMaster then joins the lobby. A failed request is
// only logged, so the chain stops there.
void PlayFabManager::GetPhotonToken() {
    auto* backend = app().Service<services::BackendClient>();
    if (!backend) {
        app().log().error("No room-service token requested: this device has no back-end service");
        return;
    }
    engine::Ref<PlayFabManager> self(this);
    backend->GetRealtimeToken(
        Trimmed(StaticStrings::PhotonAppID()),
        [self](const std::string& token) {
            if (self) self->OnPhotonAuthenticationSuccess(token);
        },
        [log = &app().log()](const services::BackendError& error) {
            log->error("Room-service token request failed: {}: {}", error.code, error.message);
        });
}

// Hands one token to three services: the room service, the database and the chat. Identity and
// settings must be complete on the room client before ConnectUsingSettings, which works from them.
void PlayFabManager::OnPhotonAuthenticationSuccess(const std::string& token) {
    if (!room_) return;
    services::AuthenticationValues values;
    values.AuthType = services::CustomAuthenticationType::Custom;
    values.AddAuthParameter("username", PlayFabId);
    values.AddAuthParameter("Token", token);
    values.UserId = PlayFabId;
    values.Token = token;
    room_->AuthValues() = values;
    auto& settings = room_->ServerSettings();
    settings.RunInBackground = true;
    settings.Protocol = services::ConnectionProtocol::Udp;
    settings.AppVersion = StaticStrings::AppVersion;
    settings.FixedRegion = StaticStrings::regionCode;
    // The nickname is the account id and not the player's display name.
    room_->SetNickName(PlayFabId);
    room_->SetGameVersion(StaticStrings::GameVersion);
    room_->SetKeepAliveInBackground(StaticStrings::photonDisconnectTimeoutLong);
    if (!room_->ConnectUsingSettings())
        app().log().error("Connecting to the room service could not start");
    // Has to be set before connectToChat below, which reads it. A non-empty value also tells
    // OnApplicationFocus that this session has tried to connect.
    authToken = token;
    if (auto* database = app().Service<services::RealtimeDatabase>())
        database->SetCredentials(PlayFabId, token);
    getPlayerDataRequest();
    connectToChat();  // the chat service takes the same token
}

// Runs after the first connection and again after a successful reconnect, which is why it also
// clears what a lost connection left behind.
void PlayFabManager::OnConnectedToMaster() {
    isInMaster = true;
    app().log().info("Connected to the room service as {}", PlayFabId);
    // The answer, OnJoinedLobby, sets the second of the two flags that WaitForLobbyThenOpenMenu
    // waits for.
    room_->JoinLobby();
    auto& gm = GameManager::Instance();
    gm.isGameLoaded = true;
    gm.isVideoLoaded = false;
    // The reconnect has succeeded; if this stayed set, OnDisconnected would take the next loss for
    // a failed attempt and only log it.
    reconnectCalled = false;
    SetConnectingText("Signed in. Opening the menu...");
    // Signed in again: the report of the lost connection is over.
    if (auto* dialog = gm.connectionLost.get()) dialog->hideDialog();
    AnnounceOnline();

    // The player's directory record is written once, when it does not exist yet.
    services::RealtimeDatabase* database =
        gm.DatabaseReference ? gm.DatabaseReference : app().Service<services::RealtimeDatabase>();
    if (!database) return;
    const std::string path = "Users/" + PlayFabId;
    std::string email;
    if (auto* store = credentials())
        email = store->Get(services::kEmailCredential).value_or(std::string());
    nlohmann::ordered_json record = {{"UserID", PlayFabId},
                                     {"FacebookAuthToken", gm.facebookIDMy},
                                     {"Name", gm.nameMy},
                                     {"Email", email}};
    // The callbacks capture the path, the finished JSON, the log and the database but not the
    // manager, so the answer may arrive after the manager is gone. The record holds the values as
    // they were at this moment.
    database->GetValue(path, [database, path, json = record.dump(),
                              log = &app().log()](const services::DatabaseReadResult& read) {
        if (read.IsFaulted) {
            log->error("Reading {} failed: {}", path, read.Error);
            return;
        }
        // An existing record is left as it is, so a name changed since then does not reach it from
        // here.
        if (read.ChildrenCount > 0) return;
        database->SetRawJsonValue(path, json, [log, path](const services::DatabaseWriteResult& w) {
            if (w.IsFaulted) log->error("Writing {} failed: {}", path, w.Error);
        });
    });
}

void PlayFabManager::OnJoinedLobby() {
    isInLobby = true;
}

void PlayFabManager::OnLeftLobby() {
    isInLobby = false;
    isInMaster = false;
    // The cached rooms were those of the lobby just left and would be out of date on the next
    // visit.
    cachedRoomList.clear();
    globalMainRoomList.clear();
    if (PlayFabId.empty()) return;  // the session ended: nothing to join again
    // Leaving the lobby for a room is the usual way out; only a lobby lost outside a room is
    // joined again.
    if (room_->InRoom() || room_->State() == ClientState::Joining) return;
    // With the connection still up, joining again is enough. Otherwise a reconnect leads to
    // OnConnectedToMaster, which joins the lobby itself.
    if (room_->IsConnected())
        room_->JoinLobby();
    else
        room_->Reconnect();
}

// Only sets a flag; the recovery runs from the next Update and not inside the client's state
// change.
void PlayFabManager::OnStateChanged(ClientState /*from*/, ClientState to) {
    if (to != ClientState::Disconnected) return;
    app().log().info("Room-service client state: {}", services::ToString(to));
    pendingAction = true;
}

// Sorts the disconnect by what was under way. A failed rejoin or reconnect is logged and its flag
// cleared, so that it does not end a session a second time; a loss during a signed-in session is
// recorded and goes to switchUser.
void PlayFabManager::OnDisconnected(DisconnectCause cause) {
    isInMaster = isInLobby = false;
    if (rejoinCalled) {
        app().log().error("Rejoining the room failed: {}", services::ToString(cause));
        rejoinCalled = false;
        return;
    }
    if (reconnectCalled) {
        app().log().error("Reconnecting to the room service failed: {}", services::ToString(cause));
        reconnectCalled = false;
        return;
    }
    if (PlayFabId.empty()) {
        // Nobody signed in through this manager: there is no session to end.
        app().log().info("Room service: {} before signing in", services::ToString(cause));
        return;
    }
    // Set before switchUser, which reads it to tell a lost connection from a plain sign-out.
    lastDisconnectCause = cause;
    wasInRoom = room_->CurrentRoom() != nullptr;
    if (room_->State() == ClientState::Disconnected) pendingAction = true;
    app().log().error("Disconnected from the room service: {}{}", services::ToString(cause),
                      wasInRoom ? " (in a room)" : "");
    switchUser();
}

// The chat client does its work only when Service is called, so this has to run every frame
// whether or not a recovery is pending.
void PlayFabManager::Update() {
    if (chatClient) chatClient->Service();
    if (!pendingAction) return;
    // Cleared before the handler runs, so that a disconnect reported meanwhile can set it again
    // for the next frame.
    pendingAction = false;
    HandleDisconnect();
}

// Acts on the last recorded cause: for a recoverable one it rejoins the room if the player was in
// one, and otherwise reconnects to the service. An unknown cause is logged and returns early,
// leaving cause and wasInRoom unchanged.
void PlayFabManager::HandleDisconnect() {
    switch (RecoveryFor(lastDisconnectCause)) {
        case Recovery::None:
            break;
        case Recovery::Recover:
            if (wasInRoom)
                CheckAndRejoin();
            else
                reconnectCalled = room_->Reconnect();
            break;
        case Recovery::OutOfRange:
            app().log().error("Disconnect cause out of range: cause = {}",
                              int(lastDisconnectCause));
            return;
    }
    // The cause is used up: another pass without a new disconnect finds None and does nothing.
    lastDisconnectCause = DisconnectCause::None;
    wasInRoom = false;
}

// Judges from the room's limits whether the place in it can still exist. PlayerTtl is how long an
// absent player's place is kept, and EmptyRoomTtl how long a room without active players lasts. A
// PlayerTtl of 0 rules rejoining out if minTimeRequiredToRejoin is not negative.
void PlayFabManager::CheckAndRejoin() {
    const services::Room* room = room_->CurrentRoom();
    // With the checks switched off, or no room left to check, the rejoin is attempted directly.
    bool rejoin = skipRejoinChecks || !room;
    if (!rejoin) {
        bool lastActive = persistenceEnabled;
        if (!lastActive) {
            lastActive = true;
            // One other player who is still active keeps the room open, so EmptyRoomTtl then plays
            // no part.
            for (const auto& [actor, player] : room->Players)
                if (!player.IsLocal && !player.IsInactive) lastActive = false;
        }
        // A negative PlayerTtl means the place does not expire, so it skips this test and goes on
        // to the next one.
        if (room->PlayerTtl >= 0 && room->PlayerTtl <= minTimeRequiredToRejoin)
            rejoin = false;
        else if (lastActive && room->EmptyRoomTtl <= minTimeRequiredToRejoin && !persistenceEnabled)
            rejoin = false;
        else
            rejoin = true;
    }
    if (rejoin) {
        rejoinCalled = room_->ReconnectAndRejoin();
        if (!rejoinCalled && wasInRoom) rejoinCalled = room_->ReconnectAndRejoin();
        return;
    }
    reconnectCalled = room_->Reconnect();
    if (!rejoinCalled && wasInRoom) rejoinCalled = room_->ReconnectAndRejoin();
}

void PlayFabManager::loadSceneMenu() {
    StartCoroutine(WaitForLobbyThenOpenMenu());
}

// Looks every 0.1 s, the first time after one pause, until both flags are set. It has no time
// limit of its own; switchUser ends it through StopAllCoroutines.
engine::Routine PlayFabManager::WaitForLobbyThenOpenMenu() {
    do {
        co_await engine::WaitForSeconds{kMenuCheckSeconds};
    } while (!(isInMaster && isInLobby));
    if (app().HasScene(kMenuScene))
        app().LoadScene(kMenuScene);
    else
        app().log().info("Signed in and in the lobby; the menu is not part of this program");
    // Called whether or not the menu scene exists, so a program without that scene still learns
    // that the lobby was reached.
    if (menuOpened) menuOpened();
}

// Loads the game scene once: gameSceneStarted turns later calls away. If the scene does not exist
// the flag stays false, so a later call tries again.
void PlayFabManager::LoadGameScene() {
    auto& gm = GameManager::Instance();
    gm.GameScene = kGameScene;
    if (gm.gameSceneStarted) return;
    if (!app().HasScene(kGameScene)) {
        app().log().error("The game scene is not part of this program");
        return;
    }
    app().log().info("Game started: loading {}", kGameScene);
    app().LoadScene(kGameScene);
    gm.gameSceneStarted = true;
}

void PlayFabManager::OnApplicationPause(bool paused) {
    if (!paused) return;
    // The other members only note it (ProcessPauseGamePlay).
    if (room_ && room_->InRoom())
        room_->RaiseEvent(protocol::kProcessPauseGamePlayCode,
                          protocol::Format(protocol::ProcessPauseGamePlay{true, PlayFabId}),
                          raiseEventOptions, sendOptions);
    // Raised events wait in a queue; sending it now gets the pause notice out before the paused
    // program stops running its frames.
    if (room_) room_->SendOutgoingCommands();
    gamepaused = true;
}

void PlayFabManager::OnApplicationFocus(bool /*focused*/) {
    if (!room_) return;
    if (gamepaused) {
        gamepaused = false;
        // The recovery itself is left to the next Update, which works from the last recorded
        // cause.
        if (!room_->IsConnectedAndReady()) pendingAction = true;
    }
    // A client that never connected in this session has nothing to reconnect to.
    if (!room_->IsConnected() && !authToken.empty()) room_->Reconnect();
}

// Ends the session after a loss or a sign-out: records the reason, stops pending work, clears the
// identity, resets the game data and destroys the manager. Prefs and kept credentials are not
// touched here.
void PlayFabManager::switchUser() {
    auto& gm = GameManager::Instance();
    const DisconnectCause cause = lastDisconnectCause;
    const bool lost = cause != DisconnectCause::None;
    if (lost)
        app().log().error("Signed out after losing the room service ({}); sign in again",
                          services::ToString(cause));
    else
        app().log().info("Signed out");
    // Belongs to the application and not to this manager, so the reason can still be read after
    // the manager is destroyed.
    auto& notice = app().Singleton<SessionEndNotice>();
    notice.connectionLost = lost;
    notice.cause = cause;
    ++notice.sessionsEnded;
    // Drops a scheduled chat reconnect or friend-list retry, which would otherwise run with the
    // identity cleared below.
    CancelInvoke();
    StopAllCoroutines();
    // The room callbacks of this dispatch that still reach the manager find no session.
    PlayFabId.clear();
    authToken.clear();
    // The recovery steps are for a manager that survives; this one goes.
    pendingAction = false;
    // A reconnect that the lobby's loss started would hold the client for the next login.
    if (room_ && room_->State() != ClientState::Disconnected &&
        room_->State() != ClientState::PeerCreated)
        room_->Disconnect();
    if (auto* dialog = gm.connectionLost.get()) dialog->destroy();
    EndVideoSession();
    gm.avatarMy = nullptr;
    gm.logged = false;
    gm.roomOwner = false;
    gm.resetAllData();
    // Moved into a local first, because it is called last, after destroy() has taken the manager
    // down.
    auto ended = std::move(sessionEnded);
    destroy();
    // The login scene brings a fresh manager; a program without one is told instead.
    if (app().HasScene(kLoginScene)) app().LoadScene(kLoginScene);
    if (ended) ended(cause);
}

// GameManager's pointer is cleared only if it still names this manager, so one registered in the
// meantime stays.
void PlayFabManager::destroy() {
    if (GameManager::Instance().playfabManager.get() == this)
        GameManager::Instance().playfabManager = nullptr;
    // Nothing more of this session reaches the manager while its object waits for the end of
    // the frame.
    OnDestroy();
    app().Destroy(gameObject());
}

// Only asks the client to close; ending the session is left to the OnDisconnected that follows.
void PlayFabManager::DisconnecteFromPhoton() {
    if (room_) room_->Disconnect();
}

}  // namespace tumbora::net
