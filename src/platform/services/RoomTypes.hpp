#pragma once
// What the game sees of the room service: connection settings and states, rooms, players,
// events and their options. Names follow the way the game's components use them.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tumbora::services {

// Why the client is no longer connected. The values are part of the game's contract (its
// recovery table lists them by number).
enum class DisconnectCause : int {
    None = 0,
    ExceptionOnConnect = 1,  // the server could not be reached
    Exception = 2,           // the server sent something this client cannot read
    ServerTimeout = 3,       // the server stopped hearing from this client
    ClientTimeout = 4,       // this client stopped hearing from the server, or kept the link
                             // in the background no longer than allowed
    DisconnectByServerLogic = 5,
    DisconnectByServerReasonUnknown = 6,  // the link closed without a word from the server
    InvalidAuthentication = 7,
    CustomAuthenticationFailed = 8,
    AuthenticationTicketExpired = 9,
    MaxCcuReached = 10,
    InvalidRegion = 11,
    OperationNotAllowedInCurrentState = 12,
    DisconnectByClientLogic = 13,  // Disconnect() was called
};
std::string_view ToString(DisconnectCause cause);

enum class ClientState : int {
    PeerCreated = 0,
    Authenticating = 1,
    JoiningLobby = 3,
    JoinedLobby = 4,
    Joining = 8,
    Joined = 9,
    Leaving = 10,
    ConnectingToMasterServer = 12,
    Disconnecting = 13,
    Disconnected = 14,
    ConnectedToMasterServer = 15,
};
std::string_view ToString(ClientState state);

enum class PeerStateValue : int {
    Disconnected = 0,
    Connecting = 1,
    Connected = 3,
    Disconnecting = 4
};

enum class ConnectionProtocol : int { Udp = 0, Tcp = 1 };
enum class CustomAuthenticationType : int { Custom = 0, None = 255 };

struct AuthenticationValues {
    CustomAuthenticationType AuthType = CustomAuthenticationType::None;
    std::string UserId;
    std::string Token;  // checked by the server; never logged
    std::map<std::string, std::string> Parameters;
    void AddAuthParameter(std::string key, std::string value) {
        Parameters[std::move(key)] = std::move(value);
    }
};

struct AppSettings {
    std::string AppIdRealtime;  // deployment setting
    std::string AppVersion;
    std::string FixedRegion;
    ConnectionProtocol Protocol = ConnectionProtocol::Udp;
    bool RunInBackground = true;
    std::string Server;  // address of the room service, given to the device's network
};

// A custom room property: a 32-bit integer or a text.
using PropertyValue = std::variant<std::int32_t, std::string>;
using Hashtable = std::map<std::string, PropertyValue>;

// An event's content: none, a 32-bit integer or a text.
using EventContent = std::variant<std::monostate, std::int32_t, std::string>;

enum class ReceiverGroup : int { Others = 0, All = 1 };
struct RaiseEventOptions {
    ReceiverGroup Receivers = ReceiverGroup::Others;
};
// Every event travels reliably and in order; the flag is kept for callers that set it.
struct SendOptions {
    bool Reliability = true;
};

struct RoomOptions {
    int MaxPlayers = 0;    // 0: the server's maximum
    int PlayerTtl = 0;     // ms an inactive member keeps its seat; -1: while the room lives
    int EmptyRoomTtl = 0;  // ms a room without active members lives on
    bool PublishUserId = false;
    bool IsOpen = true;
    bool IsVisible = true;
    Hashtable CustomRoomProperties;
    std::vector<std::string> CustomRoomPropertiesForLobby;
};

// A room as the lobby lists it.
struct RoomInfo {
    std::string Name;
    Hashtable CustomProperties;  // the lobby-listed ones
    bool IsOpen = true;
    bool IsVisible = true;
    int PlayerCount = 0;
    int MaxPlayers = 0;
    bool RemovedFromList = false;
};

struct Player {
    int ActorNumber = -1;  // -1 outside a room
    std::string NickName;
    std::string
        UserId;  // empty unless the room publishes user ids (always set for the local player)
    bool IsInactive = false;
    bool IsLocal = false;
    bool IsMasterClient = false;
};

// The room the client is in (or was in, after an unexpected drop, until it connects again).
struct Room {
    std::string Name;
    Hashtable CustomProperties;
    int MaxPlayers = 0;
    int PlayerTtl = 0;
    int EmptyRoomTtl = 0;
    bool PublishUserId = false;
    bool IsOpen = true;
    bool IsVisible = true;
    std::vector<std::string> PropertiesListedInLobby;
    std::map<int, Player> Players;  // by actor number, inactive members included
    int MasterClientId = 0;

    int PlayerCount() const { return static_cast<int>(Players.size()); }
    const Player* GetPlayer(int actorNumber) const {
        auto it = Players.find(actorNumber);
        return it == Players.end() ? nullptr : &it->second;
    }
    const Player* MasterClient() const { return GetPlayer(MasterClientId); }
};

struct EventData {
    std::uint8_t Code = 0;
    int Sender = 0;  // actor number, stamped by the service
    EventContent CustomData;
};

}  // namespace tumbora::services
